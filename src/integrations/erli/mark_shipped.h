// integrations/erli/mark_shipped.h
//
// `erli_mark_shipped`: tells Erli that an order left (carrier code and
// tracking number, or a pick-up by the buyer, or the seller's own
// transport) with PATCH "/orders/{id}", then marks the local order SHIPPED.
// The local order is checked first (the owner's row, marketplace "erli",
// the order named, not ARCHIVED), so nothing is sent for a row that is not
// the order and an archived order never becomes a shipped one. With a
// tracking number, the parcel is stored as Erli will report it (provider
// "erli", the number as its id, the vendor's carrier key, IN_TRANSIT), so
// the order shows it before the next synchronisation. The Database lock is
// held for the check and for the update, never across the request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::erli {

struct ErliServices;

// The carrier code Erli takes for a vendor text as the interface names it:
// the text trimmed, in lower case, without " ", "_" and "-", searched for
// the words of the table in mark_shipped.cpp in table order; "other" when
// none occurs.
std::string_view erli_carrier_code(std::string_view vendor);

// {"deliveryTracking": {"status": "sent", "vendor": code, "trackingNumber":
// trimmed number}}, the number only when it is not blank.
nlohmann::json erli_mark_shipped_body(std::string_view vendor, std::string_view tracking_number);

struct ErliMarkShippedInput {
  std::string account;
  std::string order_id;
  std::int64_t order_db_id = 0;
  std::string vendor;
  std::string tracking_number;
};

// The whole command. Failures: the local check (kind Shipment,
// "erli.order.not_found", "erli.order.order_mismatch",
// "erli.order.mark_shipped_archived"), the request's texts ("ERLI patch: {}",
// "ERLI patch {} : {}", kind Integration), the local update (kind Database,
// "erli.order.mark_shipped_local"; no row changed: kind Shipment,
// "erli.order.not_found").
[[nodiscard]] Status erli_mark_shipped(Database& database, const ErliServices& services, const HttpClient& client,
                                       const ErliMarkShippedInput& input);

}  // namespace kx::erli
