// integrations/offer_transfer/transfer_readers.cpp
#include "integrations/offer_transfer/transfer_readers.h"

namespace kx::offer_transfer {

// Both readers pass the value to json::from_argument, with the accepted texts listed in each
// mode's json_enum; a new mode is added there, not here.
json::JsonResult<TransferImageMode> read_transfer_image_mode_arg(const nlohmann::json& value) {
  return json::from_argument<TransferImageMode>(value);
}

json::JsonResult<TransferDescriptionMode> read_transfer_description_mode_arg(const nlohmann::json& value) {
  return json::from_argument<TransferDescriptionMode>(value);
}

}  // namespace kx::offer_transfer
