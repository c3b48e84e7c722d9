// integrations/offer_transfer/transfer_readers.h
//
// The named readers of the two transfer modes as argument values: a text
// naming the mode ("COPY_URLS") or an object with that one key and a null
// value ({"COPY_URLS": null}).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "integrations/offer_transfer/transfer_options.h"
#include "support/json/json.h"

namespace kx::offer_transfer {

[[nodiscard]] json::JsonResult<TransferImageMode> read_transfer_image_mode_arg(const nlohmann::json& value);
[[nodiscard]] json::JsonResult<TransferDescriptionMode> read_transfer_description_mode_arg(const nlohmann::json& value);

}  // namespace kx::offer_transfer
