// integrations/inpost_merchant/shipment.cpp
//
// See shipment.h. One call, through paid::paid_create_run for the order:
//   the order's open attempts -> asked about (stored or accepted ones from
//     the journal, sent ones at the platform) -> made: record, label, reply
//                                             -> nothing made: closed
//                                             -> unknown: the seller told
//   begin (SENDING) -> create -> made: record (RECORDED), label (LABELLED)
//                             -> 4xx, not connected: closed
//                             -> anything else: left for the next call

#include "integrations/inpost_merchant/shipment.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/shipment_attempts.h"
#include "domain/shipments/shipment_management.h"
#include "domain/shipments/shipment_records.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/allegro/orders.h"
#include "integrations/inpost_merchant/label_file.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "integrations/inpost_merchant/receiver_text.h"
#include "support/clock.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/money.h"
#include "support/paid_create.h"
#include "support/text_helpers.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

constexpr std::string_view kShipmentTarget = "inpost_merchant.shipments";
constexpr std::string_view kLockEvent = "inpost_merchant.shipments.create.database_lock";
// The shipment exists and is recorded; its label can be fetched again.
constexpr std::string_view kLabelNotice = "err_shipment_label_unavailable_inpost_merchant";
constexpr std::string_view kMismatchNotice = "err_shipment_order_mismatch";

// Passing the value through whole minor units leaves an amount in hundredths, so 1250 minor units
// come out as 12.5 and no finer fraction reaches the request body.
double money_amount(double value) { return static_cast<double>(money_to_minor_units(value)) / 100.0; }

// The account is percent-encoded because it becomes one path segment. Listing and creating use
// this path as it stands; the label call appends the tracking number and "/label" to it.
std::string organisation_path(const MerchantShipmentServices& services, std::string_view account) {
  return services.api_base + "/shipping/v2/organizations/" + percent_encode_url_component(account) + "/shipments";
}

// A shipment an attempt made at the platform.
struct Made {
  std::string request_key;  // the attempt's row
  std::string account;      // the organisation that holds the shipment
  std::string tracking_number;
  std::string service;  // empty when nobody said
};

// The order's open attempts, resolved together: they are all for the one
// order (rows of older request keys beside the order's own).
struct OpenAttempts {
  // Holds one row when a new attempt has just begun, and one or more when read back from the
  // journal as unresolved. An empty journal is reported as no OpenAttempts at all.
  std::vector<shipments::ShipmentAttempt> rows;
};

// What the steps of one order share.
struct OrderScope {
  // The first four members are borrowed, so the database, services, client and clock must outlive
  // the scope. The owner is copied and stays the same through the whole run.
  Database& database;
  const MerchantShipmentServices& services;
  const HttpClient& client;
  Clock& clock;
  std::string owner;
  std::int64_t order_db_id = 0;
  std::map<std::string, std::string> tokens;  // by account

  // Looks in the cache first and asks the token source on a miss. Just a successful answer is
  // cached, so a failed lookup is tried again the next time the account comes up. Without a token
  // source the result is a failure, not an empty token.
  Result<std::string> token(const std::string& account) {
    if (auto known = tokens.find(account); known != tokens.end()) return known->second;
    auto token = services.token_source
                     ? services.token_source(account)
                     : StepResult<std::string>(step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable)));
    if (!token) return fail(app_error_from_step(std::move(token).error()));
    tokens.emplace(account, *token);
    return std::move(*token);
  }
  std::string now_text() { return format_rfc3339_utc(clock.now_utc()); }
  template <class F>
  auto locked(F&& work) -> decltype(work(static_cast<sqlite3*>(nullptr))) {
    auto held = TRY(db_lock_connection(database, kLockEvent));
    return work(held.connection);
  }
};

// A missing field, a null and a value of another type all give none; an empty string is still
// returned as a value.
std::optional<std::string> text_field(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The first of "trackingNumber", "tracking_number", "tracking" that the
// object has, when it is a text that is not empty.
std::optional<std::string> tracking_of(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  // The first name present decides, even when its value is unusable: {"trackingNumber": "",
  // "tracking": "123"} gives none and does not fall through to "tracking".
  for (const char* name : {"trackingNumber", "tracking_number", "tracking"}) {
    auto found = object.find(name);
    if (found == object.end()) continue;
    if (found->is_string() && !found->get_ref<const std::string&>().empty()) return found->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// A listed shipment that is no (longer a) shipment: cancelled or failed.
bool over(const std::optional<std::string>& status) {
  // An entry without a readable status counts as live, so a shipment is not passed over merely
  // because its state is not stated.
  if (!status) return false;
  const std::string lower = ascii_lower(*status);
  return lower == "canceled" || lower == "cancelled" || lower == "error" || lower == "failed";
}

// Asks the platform for the shipments of the attempt's reference: the one
// not known here before the attempt began is the attempt's. An entry that
// names no reference is taken as the reference's (the list was asked for
// it); one of another reference is not. Every failure of the asking is
// Unknown.
paid::Outcome<Made> ask_platform(OrderScope& scope, const shipments::ShipmentAttempt& attempt) {
  using Outcome = paid::Outcome<Made>;
  const std::string what = "reference " + attempt.order_id + " of " + attempt.account;
  auto token = scope.token(attempt.account);
  if (!token) return Outcome::unknown(what + ": no token: " + token.error().detail);
  auto headers = integration_http_headers(*token, "application/json", std::nullopt, std::nullopt);
  if (!headers) return Outcome::unknown(what + ": " + headers.error().detail);
  HttpRequest request;
  // The search key is the order id that inpost_merchant_shipment_body sends as "reference". The
  // two must stay the same value, or a shipment that was made would not be found here.
  request.url = organisation_path(scope.services, attempt.account) +
                "?reference=" + percent_encode_url_component(attempt.order_id);
  request.headers = std::move(*headers);
  auto response = scope.client.send(request);
  if (!response) return Outcome::unknown(what + ": list not had: " + response.error().display());
  if (response->status < 200 || response->status > 299)
    return Outcome::unknown(what + ": list " + http_status_text(response->status) + " : " +
                            std::string(utf8_first_chars(response->body, 300)));
  // With exceptions switched off, unreadable text gives a discarded value, which is not an object
  // and so ends in the "list not readable" answer below.
  auto list = nlohmann::json::parse(response->body, nullptr, false);
  const auto items = list.is_object() ? list.find("items") : list.end();
  if (!list.is_object() || items == list.end() || !items->is_array())
    return Outcome::unknown(what + ": list not readable: " + std::string(utf8_first_chars(response->body, 300)));
  // A doubtful entry does not end the search, because a later entry may still settle the question.
  // The doubt counts only if the loop finds no shipment for the attempt; the last one seen is the
  // one reported.
  std::string doubt;
  for (const auto& item : *items) {
    if (!item.is_object()) {
      doubt = "an entry that is no object";
      continue;
    }
    const auto reference = text_field(item, "reference");
    // An entry of another reference or one that is over is passed by before its tracking number is
    // looked at, so a cancelled shipment without a number raises no doubt.
    if ((reference && *reference != attempt.order_id) || over(text_field(item, "status"))) continue;
    const auto tracking = tracking_of(item);
    // A live shipment without a number may be the one this attempt made. Treating it as absent
    // would let the order be sent, and paid for, a second time.
    if (!tracking) {
      doubt = "a shipment without its tracking number yet";
      continue;
    }
    // The lock is taken anew for each entry, after the list has arrived, so the database is not
    // held during the request.
    auto known = scope.locked([&](sqlite3* connection) {
      return shipments::merchant_shipment_known_before(connection, scope.owner, *tracking, attempt.started_at);
    });
    if (!known) return Outcome::unknown(what + ": " + known.error().detail);
    // A number known before the attempt started belongs to an earlier shipment of the same order,
    // so it cannot prove that this attempt succeeded.
    if (*known) continue;
    // The service comes from the list entry, else from the attempt's row, else it stays empty, and
    // record_and_label then falls back to the service asked for.
    return Outcome::of_made(Made{attempt.request_key, attempt.account, *tracking,
                                 text_field(item, "service").value_or(attempt.service.value_or(""))});
  }
  // "Nothing made" is what allows an attempt to be closed, so it is given only after a readable
  // list was gone through without doubt.
  if (!doubt.empty()) return Outcome::unknown(what + ": the list holds " + doubt);
  return Outcome::nothing_made_quietly(what + ": no shipment made");
}

// The open attempts: one that is known to have made its shipment is
// followed (one whose stored shipment is over is done); the others are
// asked about. The first shipment found wins.
Result<paid::Outcome<Made>> resolve_open(OrderScope& scope, const OpenAttempts& open) {
  using Outcome = paid::Outcome<Made>;
  std::string doubt;
  for (const auto& attempt : open.rows) {
    // Past SENDING, a row with a tracking number already names its shipment, so the platform is
    // not asked. A row still in SENDING, or one without a number, has to be looked up.
    if (attempt.state != "SENDING" && attempt.tracking_number) {
      auto status = TRY(scope.locked([&](sqlite3* connection) {
        return shipments::merchant_shipment_status(connection, scope.owner, *attempt.tracking_number);
      }));
      // A stored shipment that was cancelled or failed does not stand in the way of a new one.
      // When no status is found, the shipment is still followed as made.
      if (status && (*status == "CANCELED" || *status == "FAILED")) continue;
      return Outcome::of_made(
          Made{attempt.request_key, attempt.account, *attempt.tracking_number, attempt.service.value_or("")});
    }
    auto asked = ask_platform(scope, attempt);
    switch (asked.kind) {
      case paid::Found::Made: return asked;
      case paid::Found::NothingMade: break;
      case paid::Found::Unknown:
        app_log("WARN", kShipmentTarget,
                "attempt_unresolved order_db_id=" + std::to_string(scope.order_db_id) + " detail=" + asked.detail);
        doubt += (doubt.empty() ? "" : "; ") + asked.detail;
        break;
    }
  }
  if (!doubt.empty()) return Outcome::unknown(std::move(doubt));
  return Outcome::nothing_made_quietly("no open attempt made a shipment");
}

// Stores the shipment (with its label's path once there is one) and moves
// the attempt on, in one transaction.
Status store_made(OrderScope& scope, const Made& made, const std::string& service,
                  std::optional<std::string> label_path) {
  shipments::ShipmentDraft draft;
  // The tracking number serves as the external id too; it is the one identifier kept from the
  // platform's reply, and the label URL is built from it.
  draft.external_shipment_id = made.tracking_number;
  draft.tracking_number = made.tracking_number;
  draft.carrier = "inpost";
  if (!service.empty()) draft.service = service;
  draft.label_path = std::move(label_path);
  draft.status = shipments::ShipmentStatus::Created;
  // The record is built before the lock is taken, so a draft that is refused ends here with the
  // database untouched.
  auto record = TRY(shipments::shipment_from_adapter(std::string(kMerchantProvider), std::move(draft),
                                                     {std::string(kMerchantPlatform), scope.owner, scope.order_db_id}));
  return scope.locked([&](sqlite3* connection) {
    return shipments::attempt_record(connection, scope.owner, made.request_key, std::move(record),
                                     scope.clock.now_utc());
  });
}

// The closing runs under one hold of the lock and stops at the first row that fails, handing that
// failure back.
Status close_open(OrderScope& scope, const OpenAttempts& open) {
  return scope.locked([&](sqlite3* connection) -> Status {
    for (const auto& attempt : open.rows)
      TRY_STATUS(shipments::attempt_close(connection, scope.owner, scope.order_db_id, attempt.request_key));
    return {};
  });
}

// Swaps the notice and keeps the rest of the error. It is applied only to failures that come after
// the first store_made has succeeded, since the notice says that the shipment exists.
AppError label_error(AppError error) {
  error.notice = std::string(kLabelNotice);
  return error;
}

// The label's bytes, retried while the platform says it is not ready;
// none when it is still not ready after 40 s.
Result<std::optional<std::string>> fetch_label(OrderScope& scope, const Made& made) {
  const std::string token = TRY(scope.token(made.account));
  const std::string url = organisation_path(scope.services, made.account) + "/" +
                          percent_encode_url_component(made.tracking_number) + "/label";
  const MonoTime deadline = scope.clock.now_monotonic() + kLabelWait;
  // The deadline is checked after a try, so at least one request is sent even with no waiting
  // time, and a request begun just before the deadline may end after it.
  for (;;) {
    HttpRequest request;
    request.url = url;
    request.headers = TRY(integration_http_headers(token, "application/pdf;format=A6", std::nullopt, std::nullopt));
    auto response = scope.client.send(request);
    if (response && response->status >= 200 && response->status <= 299)
      return std::optional<std::string>(std::move(response->body));
    // 404, 409 and 425 are taken as "not ready yet" and tried again, and so is a request that got
    // no response at all. Another status outside 2xx, such as 401 or 500, fails at once without
    // waiting.
    if (response && response->status != 404 && response->status != 409 && response->status != 425) {
      return fail(app_error_from_message("InPost ship label " + http_status_text(response->status) + " : " +
                                         std::string(utf8_first_chars(response->body, 300))));
    }
    // Running out of time is an empty result, not an error, which lets the caller still report the
    // shipment as made.
    if (scope.clock.now_monotonic() >= deadline) return std::optional<std::string>();
    scope.clock.sleep_for(kLabelRetryDelay);
  }
}

// What one create call works with besides its order.
struct CreateCall {
  OrderScope& scope;
  const CreateInpostMerchantShipmentRequest& request;
  std::string service;  // the one asked for
  nlohmann::json body;
};

// Records the made shipment and finishes the call: the label fetched,
// saved and recorded, or an empty label path while it is not ready.
Result<MerchantShipmentReply> record_and_label(CreateCall& call, const Made& made) {
  OrderScope& scope = call.scope;
  MerchantShipmentReply reply{made.tracking_number, "", made.service.empty() ? call.service : made.service};
  // The shipment is stored before its label is asked for. If a later step fails, the next call
  // finds the stored number in resolve_open and fetches the label instead of creating a second
  // shipment.
  TRY_STATUS(store_made(scope, made, reply.service, std::nullopt));
  app_log("INFO", kShipmentTarget,
          "shipment_recorded order_db_id=" + std::to_string(scope.order_db_id) + " tracking=" + reply.tracking_number);
  auto bytes = fetch_label(scope, made);
  if (!bytes) return fail(label_error(std::move(bytes).error()));
  if (!*bytes) {
    app_log("WARN", kShipmentTarget,
            "label_not_ready tracking=" + reply.tracking_number +
                " detail=not ready within 40 s; the next call fetches it");
    // This is a success with an empty labelPath; the seller gets the tracking number now.
    return reply;
  }
  auto folder = shipments::shipment_labels_dir(scope.services.data_dir);
  if (!folder) return fail(label_error(std::move(folder).error()));
  auto path = save_label_file(*folder, "inpostm_" + call.request.order_id, **bytes);
  if (!path) return fail(label_error(std::move(path).error()));
  // The file is on disk before its path is stored, so a recorded path refers to a label that was
  // saved. A failure here is a database one and does not carry the label notice.
  TRY_STATUS(store_made(scope, made, reply.service, path->string()));
  reply.label_path = path->string();
  return reply;
}

// The create request: made with the tracking number the reply names;
// nothing made when refused with a 4xx or never connected; else unknown.
Result<paid::Outcome<Made>> send_create(CreateCall& call, const shipments::ShipmentAttempt& attempt) {
  using Outcome = paid::Outcome<Made>;
  OrderScope& scope = call.scope;
  HttpRequest request;
  request.method = "POST";
  request.url = organisation_path(scope.services, attempt.account);
  const std::string token = TRY(scope.token(attempt.account));
  request.headers =
      TRY(integration_http_headers(token, "application/json", std::string_view("application/json"), std::nullopt));
  request.body = call.body.dump();
  auto response = scope.client.send(request);
  // A failed connection means the request never reached the platform, so nothing can have been
  // made. Other transport errors, such as a timeout, may come after the platform took the order,
  // and they stay unknown.
  if (!response) {
    std::string text = "InPost ship create: " + response.error().display();
    if (response.error().kind == HttpErrorKind::Connect) return Outcome::nothing_made(app_error_from_message(text));
    return Outcome::unknown(std::move(text));
  }
  if (response->status < 200 || response->status > 299) {
    std::string text = "InPost ship create " + http_status_text(response->status) + " : " +
                       std::string(utf8_first_chars(response->body, 400));
    // A 4xx is a refusal and frees the order for another try: 422 gives nothing made. A 503 goes
    // on to unknown, because a server error does not show whether the shipment was made first.
    if (response->status >= 400 && response->status <= 499)
      return Outcome::nothing_made(app_error_from_message(std::move(text)));
    return Outcome::unknown(std::move(text));
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& error) {
    // The status was already 2xx, so a shipment probably exists even though its reply cannot be
    // read. Unknown keeps the attempt open to be looked up by reference.
    return Outcome::unknown(std::string("parse create: ") + error.what());
  }
  const auto tracking = tracking_of(reply);
  // The same holds for a reply without a usable tracking number: reporting nothing made would
  // invite a second shipment.
  if (!tracking) return Outcome::unknown("InPost ship: brak trackingNumber w odpowiedzi: " + reply.dump());
  std::string final_service = call.service;
  if (reply.is_object()) final_service = text_field(reply, "service").value_or(call.service);
  return Outcome::of_made(Made{attempt.request_key, attempt.account, *tracking, std::move(final_service)});
}

// The order row the request names must be the owner's merchant order with
// that external id and account.
Status check_order(sqlite3* connection, std::string_view owner, const CreateInpostMerchantShipmentRequest& request) {
  auto binding = TRY(shipments::order_binding_load(connection, owner, request.order_db_id));
  if (!binding)
    return fail(AppError::shipment("shipment.repository.order_scope",
                                   "order " + std::to_string(request.order_db_id) + " is not the owner's"));
  // The register would refuse to record another platform's order after the
  // platform had made (and charged) the shipment.
  if (binding->marketplace != kMerchantPlatform)
    return fail(AppError::shipment("shipment.repository.platform_mismatch",
                                   "order platform=" + binding->marketplace + ", shipment platform=inpost_merchant"));
  if (binding->external_order_id != request.order_id || binding->account_name != request.account) {
    AppError error =
        AppError::shipment("inpost_merchant.shipments.order_mismatch",
                           "request order=" + request.order_id + " account=" + request.account +
                               ", stored order=" + binding->external_order_id + " account=" + binding->account_name);
    error.notice = std::string(kMismatchNotice);
    return fail(std::move(error));
  }
  return {};
}

}  // namespace

void write_merchant_shipment_reply_json(const MerchantShipmentReply& reply, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "trackingNumber", reply.tracking_number);
  // An empty labelPath tells the reader that the shipment was made but its label was not ready.
  json::json_map_entry_str(out, "labelPath", reply.label_path);
  json::json_map_entry_str(out, "service", reply.service);
  out.end_object();
}

// An override is returned as it stands, without being checked against known services. An empty one
// would be returned too, so the caller passes it through non_empty_text beforehand.
std::string inpost_merchant_service_name(const std::optional<std::string>& service_override, bool parcel_locker) {
  if (service_override) return *service_override;
  return parcel_locker ? "inpost_locker_standard" : "inpost_courier_standard";
}

// Builds the JSON without touching the network or the database. The parcel_locker flag decides
// between a target point and a street address, and it must agree with the service given, because
// the two are not compared here.
Result<nlohmann::json> inpost_merchant_shipment_body(const orders::OrderReceiver& receiver,
                                                     const CreateInpostMerchantShipmentRequest& request,
                                                     std::string_view service, bool parcel_locker) {
  nlohmann::json to = {{"first_name", receiver.first_name}, {"last_name", receiver.last_name}};
  if (receiver.email) to["email"] = *receiver.email;
  if (receiver.phone) to["phone"] = inpost_normalize_phone(*receiver.phone, receiver.country_code);
  nlohmann::json parcel;
  // A template applies to locker parcels only. A courier parcel, or a locker parcel without a
  // template, is described by its measurements and weight.
  if (parcel_locker && request.template_name) {
    parcel = {{"template", *request.template_name}};
  } else {
    // Centimetres become whole millimetres with the fraction cut off: 12.34 cm is 123.4 mm and is
    // sent as 123. The fallbacks are already in millimetres, so a missing length gives 200.
    auto mm = [](std::optional<double> cm, std::int64_t fallback) {
      return cm ? static_cast<std::int64_t>(*cm * 10.0) : fallback;
    };
    parcel = {{"dimensions",
               {{"length", mm(request.length_cm, 200)},
                {"width", mm(request.width_cm, 150)},
                {"height", mm(request.height_cm, 100)},
                {"unit", "mm"}}},
              {"weight", {{"amount", request.weight_kg.value_or(1.0)}, {"unit", "kg"}}}};
  }
  nlohmann::json attributes;
  if (parcel_locker) {
    // This is reached when an override asks for a locker service on an order that has no pickup
    // point. Failing here means no attempt has been opened yet.
    if (!receiver.pickup_point_id || receiver.pickup_point_id->empty()) {
      return fail(app_error_from_message("To zamówienie nie ma przypisanego paczkomatu — wybierz usługę kurierską."));
    }
    attributes = {{"target_point", *receiver.pickup_point_id},
                  {"sending_method", request.sending_method.value_or("parcel_locker")}};
  } else {
    // The street line has to be split because the body carries street and building number as
    // separate fields. If the split fails, the whole body fails, still ahead of any request.
    auto split = inpost_split_street_building(receiver.street.value_or(""));
    if (!split) return fail(std::move(split).error());
    to["address"] = {{"street", split->first},
                     {"building_number", split->second},
                     {"city", receiver.city.value_or("")},
                     {"post_code", receiver.zip_code.value_or("")},
                     {"country_code", receiver.country_code.value_or("PL")}};
    attributes = {{"sending_method", request.sending_method.value_or("dispatch_order")}};
  }
  // The reference is what ask_platform later searches by after an unclear answer, so it must
  // remain the plain external order id.
  nlohmann::json body = {{"receiver", std::move(to)},
                         {"parcels", nlohmann::json::array({std::move(parcel)})},
                         {"service", std::string(service)},
                         {"custom_attributes", std::move(attributes)},
                         {"reference", request.order_id}};
  // Zero and negative amounts are treated as not given, so neither a "cod" nor an "insurance"
  // block is sent for them.
  const std::optional<double> cod = request.cod_amount && *request.cod_amount > 0 ? request.cod_amount : std::nullopt;
  const std::optional<double> insurance =
      request.insurance_amount && *request.insurance_amount > 0 ? request.insurance_amount : std::nullopt;
  if (cod) {
    body["cod"] = {{"amount", money_amount(*cod)}, {"currency", "PLN"}};
    // Cash on delivery brings insurance of at least the same amount. With cod 150 and insurance
    // 100 the insured amount is 150; with insurance 300 it is 300; with none given it is 150.
    body["insurance"] = {{"amount", money_amount(insurance ? std::max(*cod, *insurance) : *cod)}, {"currency", "PLN"}};
  } else if (insurance) {
    body["insurance"] = {{"amount", money_amount(*insurance)}, {"currency", "PLN"}};
  }
  if (request.comments) {
    std::string_view trimmed = utf8_trim(*request.comments);
    // Comments made of blanks alone are left out of the body.
    if (!trimmed.empty()) body["comments"] = std::string(trimmed);
  }
  return body;
}

// Returns a client and not a Result, so callers have no failure to handle: the process ends if no
// client can be made.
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
  Clock& clock = clock_or_system(services.clock);
  OrderScope scope{database, services, client, clock, TRY(account_current_owner(database)), request.order_db_id, {}};

  orders::OrderReceiver receiver;
  {
    auto locked = database.lock();
    if (locked.poisoned()) return fail(app_error_from_message("poisoned lock: another task failed inside"));
    TRY_STATUS(check_order(locked.connection, scope.owner, request));
    receiver = TRY(orders::order_receiver_load(locked.connection, request.order_db_id, scope.owner));
  }
  // The token is discarded here but stays in the scope's cache. Asking now means an account
  // without a token ends the call before an attempt is written to the journal.
  TRY(scope.token(request.account));
  const std::optional<std::string> service_override = non_empty_text(request.service_override);
  // An override decides by its name alone: "inpost_courier_standard" gives a courier parcel even
  // when the order has a pickup point. Without an override, a non-empty pickup point selects the
  // locker.
  const bool parcel_locker = service_override ? (service_override->find("locker") != std::string::npos ||
                                                 service_override->find("pass_thru") != std::string::npos)
                                              : receiver.pickup_point_id && !receiver.pickup_point_id->empty();
  CreateCall call{scope, request, inpost_merchant_service_name(service_override, parcel_locker), {}};
  // An order that cannot be turned into a body fails here, before begin has written a row that
  // would need resolving.
  call.body = TRY(inpost_merchant_shipment_body(receiver, request, call.service, parcel_locker));

  // The steps below capture local variables by reference. That holds because paid_create_run is
  // called before this function returns; the road must not be kept for later.
  paid::Road<OpenAttempts, Made, MerchantShipmentReply> road;
  road.good = paid::Good::Shipment;
  road.platform = paid::Platform::InpostMerchant;
  // The background pass names an order through the same order_subject call, so both must keep
  // using it for a run on one order to be recognised by the other.
  road.subject = paid::order_subject(scope.owner, request.order_db_id);
  road.unresolved = [&]() -> Result<std::optional<OpenAttempts>> {
    auto rows = TRY(scope.locked(
        [&](sqlite3* connection) { return shipments::attempts_open(connection, scope.owner, request.order_db_id); }));
    // No rows is reported as none, which is different from an OpenAttempts with an empty list.
    if (rows.empty()) return std::optional<OpenAttempts>();
    app_log("INFO", kShipmentTarget,
            "attempt_open order_db_id=" + std::to_string(request.order_db_id) +
                " count=" + std::to_string(rows.size()) + " state=" + rows.front().state);
    return std::optional<OpenAttempts>(OpenAttempts{std::move(rows)});
  };
  road.resolve = [&](const OpenAttempts& open) { return resolve_open(scope, open); };
  // The attempts are not needed here, since Made carries the request key of the row that made the
  // shipment.
  road.record = [&](const OpenAttempts&, Made made) { return record_and_label(call, made); };
  road.close = [&](const OpenAttempts& open) { return close_open(scope, open); };
  // The attempt is written with its account, order id, service and start time before sending. If
  // the process stops during the request, the row is what lets a later run look the shipment up.
  road.begin = [&]() -> Result<OpenAttempts> {
    auto attempt = TRY(scope.locked([&](sqlite3* connection) {
      return shipments::attempt_begin(connection, scope.owner, request.order_db_id, request.account, request.order_id,
                                      call.service, scope.now_text());
    }));
    return OpenAttempts{{std::move(attempt)}};
  };
  // begin returns exactly one row, so front() is that attempt.
  road.send = [&](const OpenAttempts& open) { return send_create(call, open.rows.front()); };
  return paid::paid_create_run(road);
}

// Settles leftover attempts of one owner without sending a create request. It returns nothing: a
// failure on one order is logged and the loop moves on to the next.
void inpost_merchant_resolve_open_attempts(Database& database, const MerchantShipmentServices& services,
                                           const HttpClient& client, std::string_view owner) {
  Clock& clock = clock_or_system(services.clock);
  // The order ids are read in a function of its own so that the lock is released before the loop
  // starts its requests.
  auto orders = [&]() -> Result<std::vector<std::int64_t>> {
    auto held = TRY(db_lock_connection(database, kLockEvent));
    return shipments::attempt_open_orders(held.connection, owner);
  }();
  if (!orders) {
    app_log("WARN", kShipmentTarget, "open_attempts_not_read detail=" + orders.error().detail);
    return;
  }
  std::map<std::string, std::string> tokens;  // one lookup per account and run
  for (const std::int64_t order_db_id : *orders) {
    const std::string order_text = std::to_string(order_db_id);
    // Lives until the end of this pass of the loop, so it covers the lookup and the storing or
    // closing that follows. An order with a run under way is skipped, not waited for.
    paid::SubjectRun run(paid::order_subject(owner, order_db_id));
    if (!run) {
      app_log("INFO", kShipmentTarget, "open_attempt_skipped order_db_id=" + order_text + " detail=a run is under way");
      continue;
    }
    OrderScope scope{database, services, client, clock, std::string(owner), order_db_id, std::move(tokens)};
    // Resolved in a function of its own so that every failure is one log line.
    auto resolved = [&]() -> Status {
      auto rows = TRY(scope.locked(
          [&](sqlite3* connection) { return shipments::attempts_open(connection, scope.owner, order_db_id); }));
      // A stored shipment whose label is missing waits for the next create
      // call, which fetches the label.
      OpenAttempts open;
      // Rows left out here stay as they are in the journal, and close_open below does not see them
      // either.
      for (auto& row : rows)
        if (row.state != "RECORDED") open.rows.push_back(std::move(row));
      if (open.rows.empty()) return {};
      auto found = TRY(resolve_open(scope, open));
      switch (found.kind) {
        case paid::Found::Made:
          // The shipment is stored without a label path, and no label is fetched in this pass.
          TRY_STATUS(store_made(scope, *found.made, found.made->service, std::nullopt));
          app_log("INFO", kShipmentTarget,
                  "open_attempt_recorded order_db_id=" + order_text + " tracking=" + found.made->tracking_number);
          return {};
        case paid::Found::NothingMade:
          // Closing is reached only when the lookup of each row ended without a shipment and
          // without doubt.
          TRY_STATUS(close_open(scope, open));
          app_log("INFO", kShipmentTarget, "open_attempt_closed order_db_id=" + order_text + " detail=" + found.detail);
          return {};
        case paid::Found::Unknown:
          app_log("WARN", kShipmentTarget,
                  "open_attempt_unknown order_db_id=" + order_text + " detail=" + found.detail);
          return {};
      }
      return {};
    }();
    if (!resolved)
      app_log("WARN", kShipmentTarget,
              "open_attempt_failed order_db_id=" + order_text + " detail=" + resolved.error().detail);
    // Hands the token cache on to the next order. It was moved into the scope above, so without
    // this step each order would look its tokens up again; the skip above happens before that move
    // and loses nothing.
    tokens = std::move(scope.tokens);
  }
}

}  // namespace kx::inpost_merchant
