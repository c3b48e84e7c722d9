// integrations/inpost_merchant/shipment.cpp
//
// See shipment.h. One call, by the attempt's state:
//   new      -> create -> ACCEPTED -> record -> RECORDED -> label -> LABELLED
//   ACCEPTED ----------------------> record -> ...
//   RECORDED ----------------------------------------> label -> ...
//   LABELLED -> the reply of the earlier call
//   SENDING (not this call's) -> in doubt, nothing sent

#include "integrations/inpost_merchant/shipment.h"

#include <cmath>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/shipment_attempts.h"
#include "domain/shipments/shipment_records.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/allegro/orders.h"
#include "integrations/inpost_merchant/label_file.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "integrations/inpost_merchant/receiver_text.h"
#include "integrations/inpost_merchant/text_cut.h"
#include "support/crypto.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::inpost_merchant {
namespace {

constexpr std::string_view kShipmentTarget = "inpost_merchant.shipments";
constexpr std::string_view kLockEvent = "inpost_merchant.shipments.create.database_lock";

using allegro::http_status_text;


double money_amount(double value) { return static_cast<double>(money_to_minor_units(value)) / 100.0; }

std::string organisation_path(const MerchantShipmentServices& services, std::string_view account) {
  return services.api_base + "/shipping/v2/organizations/" + percent_encode_url_component(account) + "/shipments";
}

// Where one call stands; the key names the attempt row.
struct Flow {
  Database& database;
  const MerchantShipmentServices& services;
  const HttpClient& client;
  Clock& clock;
  const CreateInpostMerchantShipmentRequest& request;
  std::string owner;
  std::string token;
  std::string key;
};

std::string now_text(Flow& flow) { return format_rfc3339_utc(flow.clock.now_utc()); }

// Records the shipment (and, with a label, its path); the order must be
// the merchant platform's.
Status record_shipment(Flow& flow, sqlite3* connection, const std::string& tracking, const std::string& service,
                       std::optional<std::string> label_path) {
  shipments::ShipmentDraft draft;
  draft.external_shipment_id = tracking;
  draft.tracking_number = tracking;
  draft.carrier = "inpost";
  draft.service = service;
  draft.label_path = std::move(label_path);
  draft.status = shipments::ShipmentStatus::Created;
  auto record = TRY(shipments::shipment_from_adapter(
      std::string(kMerchantProvider), std::move(draft),
      {std::string(kMerchantPlatform), flow.owner, flow.request.order_db_id}));
  return shipments::shipment_repository_record(connection, flow.owner, std::move(record), flow.clock.now_utc());
}

// ACCEPTED -> RECORDED. Killed in between, the next call records again:
// the register's upsert on the tracking number keeps one row.
Status record_step(Flow& flow, const std::string& tracking, const std::string& service) {
  auto locked = TRY(db_lock_connection(flow.database, kLockEvent));
  TRY_STATUS(record_shipment(flow, locked.connection, tracking, service, std::nullopt));
  return shipments::attempt_state(locked.connection, flow.owner, flow.request.order_db_id, flow.key, "RECORDED",
                                  std::nullopt, now_text(flow));
}

// Fetches the label (retried while the platform says it is not ready),
// saves it and records its path: RECORDED -> LABELLED.
Result<std::string> label_step(Flow& flow, const std::string& tracking, const std::string& service) {
  const std::string url = organisation_path(flow.services, flow.request.account) + "/" +
                          percent_encode_url_component(tracking) + "/label";
  const MonoTime deadline = flow.clock.now_monotonic() + kLabelWait;
  std::optional<std::string> bytes;
  for (;;) {
    HttpRequest request;
    request.url = url;
    request.headers = TRY(integration_http_headers(flow.token, "application/pdf;format=A6", std::nullopt,
                                                   std::nullopt));
    auto response = flow.client.send(request);
    if (response && response->status >= 200 && response->status <= 299) {
      bytes = std::move(response->body);
      break;
    }
    if (response && response->status != 404 && response->status != 409 && response->status != 425) {
      return fail(app_error_from_ui_code("InPost ship label " + http_status_text(response->status) + " : " +
                                         first_chars(response->body, 300)));
    }
    if (flow.clock.now_monotonic() >= deadline) break;
    flow.clock.sleep_for(kLabelRetryDelay);
  }
  if (!bytes) {
    return fail(AppError::shipment("inpost_merchant.shipments.label_not_ready",
                                   "label of " + tracking + " not ready within 40 s; the shipment is recorded"));
  }
  const std::filesystem::path folder = TRY(shipments::shipment_labels_dir(flow.services.data_dir));
  const std::filesystem::path path = TRY(save_label_file(folder, "inpostm_" + flow.request.order_id, *bytes));
  auto locked = TRY(db_lock_connection(flow.database, kLockEvent));
  TRY_STATUS(record_shipment(flow, locked.connection, tracking, service, path.string()));
  TRY_STATUS(shipments::attempt_state(locked.connection, flow.owner, flow.request.order_db_id, flow.key, "LABELLED",
                                      path.string(), now_text(flow)));
  return path.string();
}

// The create request. Accepted: the tracking number and the final service.
Result<std::pair<std::string, std::string>> create_step(Flow& flow, const nlohmann::json& body,
                                                        const std::string& service) {
  HttpRequest request;
  request.method = "POST";
  request.url = organisation_path(flow.services, flow.request.account);
  request.headers = TRY(integration_http_headers(flow.token, "application/json", std::string_view("application/json"),
                                                 std::nullopt));
  request.body = body.dump();
  // A request that surely made no shipment frees the attempt for a retry;
  // every other failure leaves it in doubt.
  auto abandon = [&] {
    auto locked = db_lock_connection(flow.database, kLockEvent);
    if (!locked) return;
    if (auto removed = shipments::attempt_abandon(locked->connection, flow.owner, flow.request.order_db_id, flow.key);
        !removed) {
      app_log("WARN", kShipmentTarget, "attempt_not_abandoned detail=" + removed.error().detail);
    }
  };
  auto response = flow.client.send(request);
  if (!response) {
    if (response.error().kind == HttpErrorKind::Connect) abandon();
    return fail(app_error_from_ui_code("InPost ship create: " + response.error().display()));
  }
  if (response->status < 200 || response->status > 299) {
    if (response->status >= 400 && response->status <= 499) abandon();
    return fail(app_error_from_ui_code("InPost ship create " + http_status_text(response->status) + " : " +
                                       first_chars(response->body, 400)));
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& error) {
    // The platform may have made the shipment: the attempt stays in doubt.
    return fail(app_error_from_ui_code(std::string("parse create: ") + error.what()));
  }
  std::optional<std::string> tracking;
  if (reply.is_object()) {
    for (const char* name : {"trackingNumber", "tracking_number", "tracking"}) {
      auto found = reply.find(name);
      if (found == reply.end()) continue;
      if (found->is_string() && !found->get_ref<const std::string&>().empty()) tracking = found->get<std::string>();
      break;
    }
  }
  if (!tracking) return fail(app_error_from_ui_code("InPost ship: brak trackingNumber w odpowiedzi: " + reply.dump()));
  std::string final_service = service;
  if (reply.is_object() && reply.contains("service") && reply["service"].is_string())
    final_service = reply["service"].get<std::string>();
  return std::pair{std::move(*tracking), std::move(final_service)};
}

}  // namespace

void write_merchant_shipment_reply_json(const MerchantShipmentReply& reply, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "trackingNumber", reply.tracking_number);
  json::json_map_entry_str(out, "labelPath", reply.label_path);
  json::json_map_entry_str(out, "service", reply.service);
  out.end_object();
}

std::string inpost_merchant_service_name(const std::optional<std::string>& service_override, bool parcel_locker) {
  if (service_override) return *service_override;
  return parcel_locker ? "inpost_locker_standard" : "inpost_courier_standard";
}

Result<nlohmann::json> inpost_merchant_shipment_body(const orders::OrderReceiver& receiver,
                                                     const CreateInpostMerchantShipmentRequest& request,
                                                     std::string_view service, bool parcel_locker) {
  nlohmann::json to = {{"first_name", receiver.first_name}, {"last_name", receiver.last_name}};
  if (receiver.email) to["email"] = *receiver.email;
  if (receiver.phone) to["phone"] = inpost_normalize_phone(*receiver.phone, receiver.country_code);
  nlohmann::json parcel;
  if (parcel_locker && request.template_name) {
    parcel = {{"template", *request.template_name}};
  } else {
    auto mm = [](std::optional<double> cm, std::int64_t fallback) {
      return cm ? static_cast<std::int64_t>(*cm * 10.0) : fallback;
    };
    parcel = {{"dimensions",
               {{"length", mm(request.length_cm, 200)}, {"width", mm(request.width_cm, 150)},
                {"height", mm(request.height_cm, 100)}, {"unit", "mm"}}},
              {"weight", {{"amount", request.weight_kg.value_or(1.0)}, {"unit", "kg"}}}};
  }
  nlohmann::json attributes;
  if (parcel_locker) {
    if (!receiver.pickup_point_id || receiver.pickup_point_id->empty()) {
      return fail(app_error_from_ui_code("To zamówienie nie ma przypisanego paczkomatu — wybierz usługę kurierską."));
    }
    attributes = {{"target_point", *receiver.pickup_point_id},
                  {"sending_method", request.sending_method.value_or("parcel_locker")}};
  } else {
    auto split = inpost_split_street_building(receiver.street.value_or(""));
    if (!split) return fail(app_error_from_ui_code(split.error().display()));
    to["address"] = {{"street", split->first},
                     {"building_number", split->second},
                     {"city", receiver.city.value_or("")},
                     {"post_code", receiver.zip_code.value_or("")},
                     {"country_code", receiver.country_code.value_or("PL")}};
    attributes = {{"sending_method", request.sending_method.value_or("dispatch_order")}};
  }
  nlohmann::json body = {{"receiver", std::move(to)},
                         {"parcels", nlohmann::json::array({std::move(parcel)})},
                         {"service", std::string(service)},
                         {"custom_attributes", std::move(attributes)},
                         {"reference", request.order_id}};
  const std::optional<double> cod =
      request.cod_amount && *request.cod_amount > 0 ? request.cod_amount : std::nullopt;
  const std::optional<double> insurance =
      request.insurance_amount && *request.insurance_amount > 0 ? request.insurance_amount : std::nullopt;
  if (cod) {
    body["cod"] = {{"amount", money_amount(*cod)}, {"currency", "PLN"}};
    body["insurance"] = {{"amount", money_amount(insurance ? std::max(*cod, *insurance) : *cod)}, {"currency", "PLN"}};
  } else if (insurance) {
    body["insurance"] = {{"amount", money_amount(*insurance)}, {"currency", "PLN"}};
  }
  if (request.comments) {
    std::string_view trimmed = utf8_trim(*request.comments);
    if (!trimmed.empty()) body["comments"] = std::string(trimmed);
  }
  return body;
}

HttpClient inpost_merchant_shipment_client() {
  if (auto client = HttpClient::create(HttpClientOptions{.timeout = kShipmentRequestTimeout})) return *client;
  // Only libcurl refusing the option lands here.
  if (auto client = HttpClient::create(HttpClientOptions{})) return *client;
  std::abort();  // libcurl cannot be initialised at all
}

Result<MerchantShipmentReply> create_inpost_merchant_shipment(Database& database,
                                                              const MerchantShipmentServices& services,
                                                              const HttpClient& client,
                                                              const CreateInpostMerchantShipmentRequest& request) {
  Clock& clock = services.clock ? *services.clock : system_clock_source();
  auto token = services.token_source ? services.token_source(request.account)
                                     : StepResult<std::string>(step_fail("err_marketplace_token_unavailable"));
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  Flow flow{database, services, client, clock, request, TRY(account_current_owner(database)), std::move(*token), {}};

  orders::OrderReceiver receiver;
  {
    auto locked = database.lock();
    if (locked.poisoned()) return fail(app_error_from_ui_code("poisoned lock: another task failed inside"));
    receiver = TRY(orders::order_receiver_load(locked.connection, request.order_db_id, flow.owner));
  }
  // The register would refuse to record another platform's order after the
  // platform had made (and charged) the shipment: refused before sending.
  if (receiver.marketplace != kMerchantPlatform) {
    return fail(AppError::shipment("shipment.repository.platform_mismatch",
                                   "order platform=" + receiver.marketplace + ", shipment platform=inpost_merchant"));
  }
  const std::optional<std::string> service_override = non_empty_text(request.service_override);
  const bool parcel_locker =
      service_override ? (service_override->find("locker") != std::string::npos ||
                          service_override->find("pass_thru") != std::string::npos)
                       : receiver.pickup_point_id && !receiver.pickup_point_id->empty();
  const std::string service = inpost_merchant_service_name(service_override, parcel_locker);
  const nlohmann::json body = TRY(inpost_merchant_shipment_body(receiver, request, service, parcel_locker));

  // The attempt's key: the organisation and exactly what is sent.
  const auto digest = sha256(request.account + "\n" + body.dump());
  if (!digest) return fail(app_error_from_step(digest.error()));
  flow.key = hex_lower(*digest);

  shipments::ShipmentAttempt attempt;
  {
    auto locked = TRY(db_lock_connection(database, kLockEvent));
    attempt = TRY(shipments::attempt_begin(locked.connection, flow.owner, request.order_db_id, flow.key,
                                           request.account, request.order_id, now_text(flow)));
  }
  app_log("INFO", kShipmentTarget,
          "attempt order_db_id=" + std::to_string(request.order_db_id) + " state=" + attempt.state +
              " new=" + (attempt.created ? "true" : "false"));
  MerchantShipmentReply reply;
  if (attempt.state == "LABELLED" && attempt.tracking_number) {
    return MerchantShipmentReply{*attempt.tracking_number, attempt.label_path.value_or(""),
                                 attempt.service.value_or(service)};
  }
  if (attempt.state == "SENDING") {
    if (!attempt.created) {
      return fail(AppError::shipment("inpost_merchant.shipments.create.in_doubt",
                                     "a create request for order " + request.order_id +
                                         " with these choices was sent before and its outcome is unknown; check "
                                         "the shipments on the InPost merchant platform"));
    }
    auto [tracking, final_service] = TRY(create_step(flow, body, service));
    attempt.tracking_number = tracking;
    attempt.service = final_service;
    attempt.state = "ACCEPTED";
    auto locked = TRY(db_lock_connection(database, kLockEvent));
    if (auto accepted = shipments::attempt_accepted(locked.connection, flow.owner, request.order_db_id, flow.key,
                                                    tracking, final_service, now_text(flow));
        !accepted) {
      // The shipment exists at the platform: it is recorded even so (the
      // attempt stays in doubt, so no retry sends it again).
      if (auto recorded = record_shipment(flow, locked.connection, tracking, final_service, std::nullopt); !recorded) {
        app_log("ERROR", kShipmentTarget, "shipment_not_recorded tracking=" + tracking +
                                              " detail=" + recorded.error().detail);
      }
      return fail(std::move(accepted).error());
    }
  }
  if (!attempt.tracking_number) {
    return fail(AppError::shipment("inpost_merchant.shipments.create.attempt", "attempt without tracking number"));
  }
  reply.tracking_number = *attempt.tracking_number;
  reply.service = attempt.service.value_or(service);
  if (attempt.state == "ACCEPTED") TRY_STATUS(record_step(flow, reply.tracking_number, reply.service));
  reply.label_path = TRY(label_step(flow, reply.tracking_number, reply.service));
  return reply;
}

}  // namespace kx::inpost_merchant
