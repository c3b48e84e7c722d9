// integrations/erli/order_readers.h
//
// The named readers of an Erli order and of its parts, each taking over the
// value it is given. A part reader gives none for null. Failures are the
// reader's message, without a position (the value was parsed before).
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/erli/order_records.h"
#include "support/json/json.h"

namespace kx::erli {

[[nodiscard]] json::JsonResult<ErliOrder> read_erli_order_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliUser>> read_erli_user_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<std::vector<ErliItem>>> read_erli_item_list_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliDelivery>> read_erli_delivery_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliTracking>> read_erli_tracking_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliPayment>> read_erli_payment_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliAddress>> read_erli_address_owned(nlohmann::json value);
[[nodiscard]] json::JsonResult<std::optional<ErliPickupPlace>> read_erli_pickup_place_owned(nlohmann::json value);

}  // namespace kx::erli
