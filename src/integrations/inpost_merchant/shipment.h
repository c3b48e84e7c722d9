// integrations/inpost_merchant/shipment.h
//
// `create_inpost_merchant_shipment`: one order of the merchant platform
// shipped on the platform's shipping path under the seller's organisation,
// its A6 label fetched and saved, the shipment recorded.
//
// Money rule: a created (paid) shipment is never lost locally and never
// created twice. Before the create request goes out, the attempt is written
// (domain/shipments/shipment_attempts.h) under a key of the order and the
// exact body; the shipment is recorded as soon as the platform names its
// tracking number, and the label is fetched after. The same request again (a
// retry after a failure, a second click, a run after a killed process)
// follows the attempt: it fetches the missing label, records a shipment
// accepted but not recorded, or answers with what was done; it never sends
// a second create while the first one's outcome is unknown (that fails with
// "inpost_merchant.shipments.create.in_doubt" until the seller changes the
// parcel choices). A label that cannot be had or saved is a failure while
// the shipment stays recorded.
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

}  // namespace kx::inpost_merchant
