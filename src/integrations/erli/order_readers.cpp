// integrations/erli/order_readers.cpp
#include "integrations/erli/order_readers.h"

#include <utility>

namespace kx::erli {

// Each reader moves its by-value argument into json::from_owned for one fixed type, so a caller
// that passes an rvalue avoids copying the document. The whole order is the one target that is not
// optional; the parts read into std::optional, which lets null become none.
json::JsonResult<ErliOrder> read_erli_order_owned(nlohmann::json value) {
  return json::from_owned<ErliOrder>(std::move(value));
}

json::JsonResult<std::optional<ErliUser>> read_erli_user_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliUser>>(std::move(value));
}

// Null gives none and an empty array gives an empty list; the order adapter produces no lines for
// either. One unreadable line fails the whole list.
json::JsonResult<std::optional<std::vector<ErliItem>>> read_erli_item_list_owned(nlohmann::json value) {
  return json::from_owned<std::optional<std::vector<ErliItem>>>(std::move(value));
}

json::JsonResult<std::optional<ErliDelivery>> read_erli_delivery_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliDelivery>>(std::move(value));
}

json::JsonResult<std::optional<ErliTracking>> read_erli_tracking_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliTracking>>(std::move(value));
}

json::JsonResult<std::optional<ErliPayment>> read_erli_payment_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliPayment>>(std::move(value));
}

json::JsonResult<std::optional<ErliAddress>> read_erli_address_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliAddress>>(std::move(value));
}

json::JsonResult<std::optional<ErliPickupPlace>> read_erli_pickup_place_owned(nlohmann::json value) {
  return json::from_owned<std::optional<ErliPickupPlace>>(std::move(value));
}

}  // namespace kx::erli
