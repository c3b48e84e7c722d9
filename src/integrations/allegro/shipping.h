// integrations/allegro/shipping.h
//
// Allegro shipment management, the seller's daily work after an order:
// delivery services and proposals, shipments created through the command
// pattern and recorded in the register, labels and handover protocols saved
// as files, shipment details read back, cancelling and the sent mark.
//
// The command pattern (create and cancel): a new commandId, POST {commandId,
// input}, then the command's status polled every `poll_interval` until
// "SUCCESS" or "ERROR" or `poll_deadline` after the acceptance (monotonic,
// checked after each status reply). Every wait goes through the services'
// Clock. A create is a paid create (support/paid_create.h) whose subject is
// the order: one run per order at a time (another fails at once, whatever
// its provider), the order's open command asked about before anything new
// is sent, and a new one journalled in the register before it is sent
// (domain/shipments/pending_commands.h); so a retry, a double click or a
// killed process makes no second shipment. The bulk command makes nothing
// for an order that has an active shipment of any provider.
//
// Requests go out once (only the details go through the retrying routine
// of orders.h), on the 45-second integration client, ids percent-encoded
// into their paths. The Database lock is taken only for one local step at a
// time, never across a request or a wait. Steps fail with AppErrors made
// where the failure is known (texts through app_error_from_message, so they
// are logged as Integration failures); the bulk command hands each order's
// detail to the interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/allegro/orders.h"
#include "integrations/allegro/records_shipping.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
class RandomSource;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::allegro {

inline constexpr std::string_view kWzaProvider = "allegro_wza";
inline constexpr std::chrono::milliseconds kCommandPollInterval{1200};
inline constexpr std::chrono::seconds kCommandPollDeadline{60};
// Characters (not bytes) of an unreadable status body quoted in the failure.
inline constexpr std::size_t kStatusExcerptChars = 500;
// Shipment ids read per details call.
inline constexpr std::size_t kDetailsBatchLimit = 200;

// The outside pieces of the shipping commands, replaceable in tests.
struct AllegroShippingServices {
  std::string api_base;
  std::string client_identification;  // User-Agent
  std::filesystem::path data_dir;     // the label folder is "labels" in it
  Clock* clock = nullptr;
  AllegroTokenSource token_source;
  std::chrono::milliseconds poll_interval = kCommandPollInterval;
  std::chrono::milliseconds poll_deadline = kCommandPollDeadline;
  RandomSource* random = nullptr;  // command ids and protocol names; the system's when null
};

// ---- delivery services and proposals ------------------------------------

struct DeliveryServiceView {
  std::optional<std::string> delivery_method_id;
  std::optional<std::string> credentials_id;
  std::optional<std::string> name;
  std::optional<std::string> carrier_id;
  std::string real_carrier;  // the display name of the carrier the name names
  std::optional<std::string> owner;
};

// "InPost", "DPD", ... for a carrier key of normalize_carrier_name; "Inny"
// for any other key.
std::string_view delivery_carrier_display_name(std::string_view carrier_key);

[[nodiscard]] Result<std::vector<DeliveryServiceView>> allegro_get_delivery_services(
    const AllegroShippingServices& services, std::string_view login);
void write_delivery_services_json(const std::vector<DeliveryServiceView>& services, json::ReplyWriter& out);

// GET /shipment-management/delivery-proposals/{id}: any JSON value.
[[nodiscard]] Result<nlohmann::json> allegro_fetch_delivery_proposal(const AllegroShippingServices& services,
                                                                     const HttpClient& client, std::string_view token,
                                                                     std::string_view checkout_form_id);
[[nodiscard]] Result<nlohmann::json> allegro_get_delivery_proposal(const AllegroShippingServices& services,
                                                                   std::string_view login, std::string_view order_id);

// ---- shipment creation --------------------------------------------------

// The checkout form's delivery method and pickup point.
struct CheckoutDeliveryHint {
  std::optional<std::string> method_id;
  std::optional<std::string> pickup_point_id;
};

// Removes "credentialsId", sets "deliveryMethodId" and "receiver"/"point"
// by the rules of the chosen method and the hint (an input that is not an
// object is left as it is).
void adjust_shipment_input(nlohmann::json& input, const std::optional<std::string>& delivery_method_id,
                           const std::optional<CheckoutDeliveryHint>& hint);

// "[...]" of the entries as their JSON kinds, e.g. [Object {"code": String("X")}].
std::string command_errors_text(const std::optional<std::vector<nlohmann::json>>& errors);

struct AllegroCreatedShipment {
  std::string shipment_id;
  std::vector<std::string> active_shipment_ids;
};

struct CreateShipmentRequest {
  std::string order_id;          // checkout form
  std::int64_t order_db_id = 0;  // local order
  nlohmann::json input;
  std::optional<std::string> delivery_method_id;
};

// The whole flow for one order with a token already obtained: the order row
// checked against the checkout form id, the order's open command resolved
// (its shipment recorded, or it closed when it surely made nothing), else a
// new one journalled and sent, polled and recorded. A second run for the
// order while one is under way fails with paid::in_progress_error; an
// outcome Allegro has not told with the notice of paid::unresolved_code.
[[nodiscard]] Result<AllegroCreatedShipment> allegro_create_shipment_command(
    const AllegroShippingServices& services, Database& database, const HttpClient& client, std::string_view login,
    std::string_view token, CreateShipmentRequest request);

[[nodiscard]] Result<AllegroCreatedShipment> allegro_create_shipment(const AllegroShippingServices& services,
                                                                     Database& database, std::string_view login,
                                                                     CreateShipmentRequest request);
void write_created_shipment_json(const AllegroCreatedShipment& created, json::ReplyWriter& out);

struct BulkShipmentOutcome {
  std::string order_id;
  std::int64_t order_db_id = 0;
  std::optional<std::string> shipment_id;  // on success
  // The failure's detail; Polish words instead where the seller has to act
  // (a run under way, an outcome to check on Allegro, an active shipment).
  std::optional<std::string> error;
};

// One order after another, each the flow above with Allegro's suggested
// input; an order that already has an active shipment of any provider gets
// none ("Zamówienie ma już aktywną przesyłkę ({provider}); nie utworzono
// drugiej.").

[[nodiscard]] Result<std::vector<BulkShipmentOutcome>> allegro_create_shipments_for_orders(
    const AllegroShippingServices& services, Database& database, std::string_view login,
    const std::vector<BulkOrderRef>& orders);
void write_bulk_outcomes_json(const std::vector<BulkShipmentOutcome>& outcomes, json::ReplyWriter& out);

// ---- labels and protocols -----------------------------------------------

// The file name of a label: separators ("/", "\", ":"), control characters
// and NUL become "_", ".pdf" is appended, and the whole is cut to 255 bytes
// on a character boundary (the extension kept).
std::string label_file_name(std::string_view base);

[[nodiscard]] Result<std::string> allegro_get_label(const AllegroShippingServices& services, std::string_view login,
                                                    const std::vector<std::string>& shipment_ids,
                                                    std::optional<std::string> page_size, std::string_view file_name);
[[nodiscard]] Result<std::string> allegro_get_shipment_protocol(const AllegroShippingServices& services,
                                                                std::string_view login,
                                                                const std::vector<std::string>& shipment_ids);

// ---- shipment details ---------------------------------------------------

struct ShipmentInfo {
  std::string id;
  std::vector<std::string> transport;
  std::vector<std::string> waybills;
  std::optional<std::string> carrier;
  std::optional<std::string> created_date;
  std::optional<std::string> canceled_date;
  std::optional<std::string> error;
  bool canceled = false;
};

// The details of at most the first 200 ids, one request after another;
// one shipment's failure is an error entry.
[[nodiscard]] Result<std::vector<ShipmentInfo>> allegro_fetch_shipment_details(
    const AllegroShippingServices& services, std::string_view login, const std::vector<std::string>& shipment_ids);
// Stores the entries without error; the count of rows changed.
[[nodiscard]] Result<std::int64_t> allegro_store_shipment_details(Database& database, std::string_view owner,
                                                                  const std::vector<ShipmentInfo>& infos);
[[nodiscard]] Result<std::vector<ShipmentInfo>> allegro_get_shipments_info(
    const AllegroShippingServices& services, Database& database, std::string_view login,
    const std::vector<std::string>& shipment_ids);
void write_shipments_info_json(const std::vector<ShipmentInfo>& infos, json::ReplyWriter& out);
[[nodiscard]] Result<std::int64_t> allegro_sync_shipment_details(const AllegroShippingServices& services,
                                                                 Database& database,
                                                                 std::optional<std::uint32_t> limit);

// ---- cancelling and sent marks ------------------------------------------

// The owner, once `order_db_id` is checked to be the owner's Allegro order
// `order_id` (and, with `refuse_archived`, not archived), so nothing is sent
// for a row that is not the order named. Kind Shipment:
// "allegro.order.not_found", "allegro.order.order_mismatch" (another form
// id or another marketplace), "allegro.order.mark_sent_archived"; nobody
// signed in: the session's failure; the lock under `event`.
[[nodiscard]] Result<std::string> allegro_checked_order_owner(Database& database, std::string_view event,
                                                              std::int64_t order_db_id, std::string_view order_id,
                                                              bool refuse_archived);

// The two calls below fail as a step: Unavailable when no answer came
// ("{what failed}: {the client's text}"), Failed with the status for a
// non-2xx answer ("{path} {status} : {body}"), Failed when the request could
// not be written (the text of the header that would not go out). Their
// callers make their own AppError or warning from the text.

// PUT /order/checkout-forms/{id}/fulfillment {"status"}; the texts
// "Błąd zmiany statusu realizacji: {}" and "fulfillment {status} : {body}".
[[nodiscard]] StepStatus allegro_set_fulfillment_status(const AllegroShippingServices& services,
                                                        const HttpClient& client, std::string_view token,
                                                        std::string_view checkout_form_id, std::string_view status);

// POST /order/checkout-forms/{id}/shipments {"carrierId", "waybill"}: the
// waybill of a parcel sent outside shipment management, sent once; the texts
// "Błąd rejestracji numeru nadania: {}" and "checkout-forms shipments
// {status} : {body}".
[[nodiscard]] StepStatus allegro_register_waybill(const AllegroShippingServices& services, const HttpClient& client,
                                                  std::string_view token, std::string_view checkout_form_id,
                                                  std::string_view carrier_id, std::string_view waybill);

[[nodiscard]] Status allegro_cancel_shipment(const AllegroShippingServices& services, Database& database,
                                             std::string_view login, std::string_view shipment_id,
                                             std::string_view order_id, std::int64_t order_db_id);
[[nodiscard]] Status allegro_mark_order_sent(const AllegroShippingServices& services, Database& database,
                                             std::string_view login, std::string_view order_id,
                                             std::int64_t order_db_id);

}  // namespace kx::allegro
