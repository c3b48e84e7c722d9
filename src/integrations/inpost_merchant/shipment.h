// integrations/inpost_merchant/shipment.h
//
// `create_inpost_merchant_shipment`: one order of the merchant platform
// shipped on the platform's shipping path under the seller's organisation,
// its A6 label fetched and saved, the shipment recorded.
//
// Before anything is sent the request must name the order row it is for:
// the owner's merchant order whose external id is `orderId` and whose
// account is `account`; another row is refused ("inpost_merchant.shipments.
// order_mismatch", notice "err_shipment_order_mismatch").
//
// Money rule (support/paid_create.h), one run per order at a time (a second
// one fails at once, "err_shipment_in_progress"). The order's open attempt
// (domain/shipments/shipment_attempts.h, keyed by the order, rows of older
// request keys included) is resolved before a new create goes out, whatever
// the parcel choices: a shipment known to be made (stored, or its tracking
// number answered) is followed from where it stopped; one whose create got
// no clear answer is looked for among the order's shipments at the platform
// (GET .../shipments?reference={orderId}): one not known here before the
// attempt began is the attempt's and is recorded and answered; none means
// nothing was made and the new create goes; a list that cannot be had or
// read leaves the attempt for the next call ("err_shipment_unresolved_
// inpost_merchant": check the order's shipments on the platform). A create
// answered with a 4xx or never connected made nothing; every other failure
// after sending (5xx, broken or unreadable reply, no tracking number, time-
// out, a killed process) is in doubt until asked.
//
// The shipment is recorded as soon as its tracking number is known, then the
// label is fetched (retried on 404, 409 and 425 every 1.5 s for up to 40 s).
// A label not ready by then is no failure: the reply has an empty
// "labelPath", and the next call for the order fetches the label of the same
// shipment instead of creating another. A label refused or not saved fails
// with "err_shipment_label_unavailable_inpost_merchant" (the shipment exists
// and is recorded; calling again fetches its label).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/orders/order_receiver.h"
#include "integrations/inpost_merchant/shipment_request.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::inpost_merchant {

inline constexpr std::chrono::seconds kShipmentRequestTimeout{40};
inline constexpr std::chrono::seconds kLabelWait{40};
inline constexpr std::chrono::milliseconds kLabelRetryDelay{1500};

struct MerchantShipmentServices {
  std::string api_base;
  std::filesystem::path data_dir;  // the label folder is "labels" in it
  Clock* clock = nullptr;          // none: the system clock
  std::function<StepResult<std::string>(std::string_view account)> token_source;
};

struct MerchantShipmentReply {
  std::string tracking_number;
  std::string label_path;
  std::string service;
};

// {"trackingNumber", "labelPath", "service"}
void write_merchant_shipment_reply_json(const MerchantShipmentReply& reply, json::ReplyWriter& out);

// The override when present, else the default of the kind of shipment.
std::string inpost_merchant_service_name(const std::optional<std::string>& service_override, bool parcel_locker);

// The create body for the receiver and the seller's choices. A parcel
// locker without a pickup point fails with the Polish message; a courier
// street line that does not split fails with the split's kind.
[[nodiscard]] Result<nlohmann::json> inpost_merchant_shipment_body(const orders::OrderReceiver& receiver,
                                                                   const CreateInpostMerchantShipmentRequest& request,
                                                                   std::string_view service, bool parcel_locker);

// The client of the command: 40 s per request.
HttpClient inpost_merchant_shipment_client();

[[nodiscard]] Result<MerchantShipmentReply> create_inpost_merchant_shipment(
    Database& database, const MerchantShipmentServices& services, const HttpClient& client,
    const CreateInpostMerchantShipmentRequest& request);

// The owner's open attempts whose shipment is unknown or not stored (the
// order synchronisation's step): each order's asked again as above, a
// shipment found recorded (its label is left to the next create call), an
// attempt that made nothing closed, the others left. An order with a run
// under way is skipped; failures are logged, never returned. `services`
// needs no data folder here.
void inpost_merchant_resolve_open_attempts(Database& database, const MerchantShipmentServices& services,
                                           const HttpClient& client, std::string_view owner);

}  // namespace kx::inpost_merchant
