// domain/returns/return_readers.cpp
#include "domain/returns/return_readers.h"

namespace kx::returns {

// Applies the shared JSON argument reader to the return-label address type, passing its result on
// unchanged.
json::JsonResult<ReturnLabelAddress> read_return_label_address_arg(const nlohmann::json& value) {
  return json::from_argument<ReturnLabelAddress>(value);
}

}  // namespace kx::returns
