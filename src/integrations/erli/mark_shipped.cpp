// integrations/erli/mark_shipped.cpp
//
// See mark_shipped.h.

#include "integrations/erli/mark_shipped.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/orders/order_repository.h"
#include "domain/shipments/shipment_management.h"
#include "integrations/erli/client.h"
#include "integrations/erli/order_adapter.h"
#include "support/carriers.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/unicode.h"

namespace kx::erli {
namespace {

constexpr std::string_view kMarkLockEvent = "erli.shipments.mark_sent.database_lock";

// Word contained in the normalised vendor text -> the code sent. The rows
// are tried in this order, so "UPS Express DPD" is "dpd".
struct CarrierWord {
  std::string_view word;
  std::string_view code;
};
// The words are compared with text that is already in lower case and without spaces, "_" and "-",
// so a new row must be written the same way or it will never match. The codes are sent as they
// stand, capitals included.
constexpr CarrierWord kCarrierWords[] = {
    {"inpost", "inpost"},
    {"paczkomat", "inpost"},
    {"dpd", "dpd"},
    {"dhl", "dhl"},
    {"ups", "ups"},
    {"gls", "gls"},
    {"fedex", "fedex"},
    {"poczta", "pocztaPolska"},
    {"orlen", "ruch"},
    {"ruch", "ruch"},
    {"selfpickup", "selfPickup"},
    {"odbi", "selfPickup"},
    {"owntransport", "ownTransport"},
    {"wlasn", "ownTransport"},
};

// The owner, once the row is checked to be the owner's Erli order
// `order_id` and not archived.
Result<std::string> marked_order_owner(Database& database, const ErliMarkShippedInput& input) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  auto held = TRY(db_lock_connection(database, kMarkLockEvent));
  // The lookup takes the owner as well as the row id, and an empty result is answered as not
  // found.
  auto binding = TRY(shipments::order_binding_load(held.connection, *owner, input.order_db_id));
  if (!binding)
    return fail(AppError::shipment("erli.order.not_found",
                                   "order " + std::to_string(input.order_db_id) + " is not the owner's"));
  // Both parts must agree, because another marketplace could use the same external order id.
  if (binding->marketplace != "erli" || binding->external_order_id != input.order_id)
    return fail(AppError::shipment("erli.order.order_mismatch", "request order=erli:" + input.order_id +
                                                                    ", stored order=" + binding->marketplace + ":" +
                                                                    binding->external_order_id));
  if (binding->archived())
    return fail(AppError::shipment("erli.order.mark_shipped_archived",
                                   "order " + std::to_string(input.order_db_id) + " is archived"));
  return std::move(*owner);
}

}  // namespace

// " Poczta-Polska " becomes "pocztapolska", which contains "poczta" and gives "pocztaPolska". An
// empty vendor contains none of the words and gives "other".
std::string_view erli_carrier_code(std::string_view vendor) {
  const std::string lowered = utf8_to_lower(utf8_trim(vendor));
  std::string normalised;
  for (char c : lowered)
    if (c != ' ' && c != '_' && c != '-') normalised += c;
  for (const auto& row : kCarrierWords)
    if (normalised.find(row.word) != std::string::npos) return row.code;
  return "other";
}

nlohmann::json erli_mark_shipped_body(std::string_view vendor, std::string_view tracking_number) {
  nlohmann::json tracking = {{"status", "sent"}, {"vendor", std::string(erli_carrier_code(vendor))}};
  const std::string_view number = utf8_trim(tracking_number);
  if (!number.empty()) tracking["trackingNumber"] = std::string(number);
  return {{"deliveryTracking", std::move(tracking)}};
}

// The order of steps matters: check the local row, tell Erli, then update the row. A failed check
// or request returns early and leaves the local order unmarked.
Status erli_mark_shipped(Database& database, const ErliServices& services, const HttpClient& client,
                         const ErliMarkShippedInput& input) {
  const nlohmann::json body = erli_mark_shipped_body(input.vendor, input.tracking_number);
  const std::string owner = TRY(marked_order_owner(database, input));
  ErliRequest request;
  request.method = "PATCH";
  // Encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb" and cannot address
  // another resource.
  request.path = "/orders/" + percent_encode_url_component(input.order_id);
  request.body = body;
  // The empty last text means the reply body is not parsed; any 2xx status counts as success.
  TRY(erli_command_request(services, client, input.account, request,
                           erli_request_texts("PATCH /orders", "ERLI patch: {}", "ERLI patch {} : {}", "")));
  // The lock is taken again because it was free during the request. The row may have been archived
  // or removed meanwhile, which is why the update reports whether it changed anything.
  auto held = TRY(db_lock_connection(database, kMarkLockEvent));
  const bool changed = TRY(shipments::order_mark_shipped_changed(held.connection, owner, input.order_db_id,
                                                                 "erli.order.mark_shipped_local"));
  if (!changed)
    return fail(AppError::shipment("erli.order.not_found", "order " + std::to_string(input.order_db_id) +
                                                               " is gone or archived; Erli was told it was sent"));
  // The parcel as the next synchronisation will read it from Erli (the same
  // row): the order shows its tracking number and carrier at once.
  const std::string_view number = utf8_trim(input.tracking_number);
  // Without a number there is nothing to identify a parcel by, so the command succeeds with only
  // the order marked.
  if (number.empty()) return {};
  orders::ImportedShipment parcel;
  parcel.provider = std::string(kErliProvider);
  parcel.external_shipment_id = std::string(number);
  parcel.tracking_number = std::string(number);
  // Derived from the code sent to Erli, not from the raw vendor text, so the stored carrier and
  // the reported one come from the same table row.
  parcel.carrier = std::string(normalize_carrier_name(erli_carrier_code(input.vendor)));
  parcel.external_status = "sent";
  parcel.status = shipments::ShipmentStatus::InTransit;
  // Still under the lock taken for the update, so the order and its parcel are written within one
  // hold of the connection.
  return orders::order_repository_import_shipment(held.connection, owner, input.order_db_id, "erli", parcel,
                                                  now_of(services.clock));
}

}  // namespace kx::erli
