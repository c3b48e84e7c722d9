// integrations/inpost_shipx/allegro_shipment.cpp
//
// See allegro_shipment.h for the order of the steps and why nothing after
// the shipment flow fails the command.

#include "integrations/inpost_shipx/allegro_shipment.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "integrations/inpost_common/label_file.h"
#include "integrations/inpost_shipx/connection.h"
#include "integrations/inpost_shipx/shipment_flow.h"
#include "server/account/account_request.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/record_read.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/money.h"
#include "support/paid_create.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

// Counterpart of KX_JSON_EXTERN_READERS at the end of the header; it stands outside the namespace,
// so the type is named in full.
KX_JSON_READERS(kx::shipx::CreateInpostShipmentRequest);

namespace kx::shipx {
namespace {

// (Names kept apart from the flow's: the files share one unity unit.)
constexpr std::string_view kAllegroShipmentTarget = "inpost_shipx.shipments";
constexpr std::string_view kReceiverLockPoisoned = "poisoned lock: another task failed inside";

// The failure texts of this command's run of the flow.
ShipxFlowTexts allegro_flow_texts() {
  ShipxFlowTexts texts;
  texts.create_send = "ShipX create: {}";
  texts.create_status = "ShipX create {} : {}";
  texts.create_parse = "parse create: {}";
  texts.status_send = "ShipX status: {}";
  texts.status_status = "ShipX status {} : {}";
  texts.status_parse = "parse status: {}";
  texts.refused = "ShipX przesyłka w statusie '{}'";
  texts.timeout = "Przekroczono czas oczekiwania na potwierdzenie przesyłki ShipX (status: {})";
  texts.label_send = "ShipX label: {}";
  texts.label_status = "ShipX label {} : {}";
  texts.label_bytes = "ShipX label bytes: {}";
  return texts;
}

// Whole grosze, sent as a JSON number.
double rounded_amount(double amount) { return static_cast<double>(money_to_minor_units(amount)) / 100.0; }

// Centimetres as whole millimetres, cut toward zero.
std::int64_t millimetres(std::optional<double> centimetres, std::int64_t absent) {
  // 12.34 cm becomes 123 mm. The absent value is already in millimetres and is not scaled.
  return centimetres ? static_cast<std::int64_t>(*centimetres * 10.0) : absent;
}

// An empty text counts as blank, just like one that trimming empties.
bool text_is_blank(std::string_view text) { return utf8_trim(text).empty(); }

// A locker parcel: by the override's name when one is given, else by the
// order's pickup point.
bool is_locker(const std::optional<std::string>& service_override, const inpost::InpostOrderReceiver& receiver) {
  // A given override decides alone. One without either word makes a courier parcel even when the
  // order has a pickup point; one with "locker" makes a locker parcel even when it has none, which
  // shipx_allegro_body then refuses.
  if (service_override)
    return service_override->find("locker") != std::string::npos ||
           service_override->find("pass_thru") != std::string::npos;
  // An empty pickup point id counts as no pickup point.
  return receiver.pickup_point_id && !receiver.pickup_point_id->empty();
}

// Logged as an ERROR (a client error report follows) and handed to the seller.
void warn(InpostShipmentReply& reply, std::string_view text, std::string_view event,
          const CreateInpostShipmentRequest& request, const std::string& detail) {
  // The log line reads reply.shipment_id, so the reply must already be described when a warning is
  // raised.
  app_log("ERROR", kAllegroShipmentTarget,
          std::string(event) + " order=" + request.order_id + " shipment=" + reply.shipment_id + " detail=" + detail);
  reply.warnings.push_back(fill_text(text, {detail}));
}

// Step 4 of the header: the waybill when there is one, then SENT; each
// failure, a token that cannot be had included, becomes a warning.
void tell_allegro(const InpostShipmentServices& services, const HttpClient& client,
                  const CreateInpostShipmentRequest& request, InpostShipmentReply& reply) {
  const auto& allegro = services.allegro;
  // Asked anew for each of the two Allegro calls, so a token failure in the first does not keep
  // the second from trying. The login is that of the order's Allegro account, not the ShipX one.
  auto token = [&]() -> StepResult<std::string> {
    if (!allegro.token_source) return step_fail("no Allegro token source");
    return allegro.token_source(request.login);
  };
  if (!reply.tracking_number.empty()) {
    // The steps sit in a lambda because TRY returns from the enclosing function: here a failed
    // token ends only this attempt and is turned into a warning below.
    auto registered = [&]() -> StepStatus {
      auto value = TRY(token());
      return allegro::allegro_register_waybill(allegro, client, value, request.order_id, "INPOST",
                                               reply.tracking_number);
    }();
    if (!registered) warn(reply, kWaybillNotTaken, "waybill_not_registered", request, registered.error().text);
  }
  // Runs whether or not the waybill was registered or even existed, so one reply can carry both
  // warnings.
  auto marked = [&]() -> StepStatus {
    auto value = TRY(token());
    return allegro::allegro_set_fulfillment_status(allegro, client, value, request.order_id, "SENT");
  }();
  if (!marked) warn(reply, kSentMarkNotTaken, "sent_mark_failed", request, marked.error().text);
}

}  // namespace

void write_inpost_shipment_json(const InpostShipmentReply& reply, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "shipmentId", reply.shipment_id);
  json::json_map_entry_str(out, "trackingNumber", reply.tracking_number);
  json::json_map_entry_str(out, "labelPath", reply.label_path);
  json::json_map_entry_str(out, "service", reply.service);
  json::json_entry_str_list(out, "warnings", reply.warnings);
  out.end_object();
}

// An override is returned even when it is an empty text; shipx_allegro_body therefore passes it
// through non_empty_text before it gets here.
std::string shipx_default_allegro_service(const std::optional<std::string>& service_override, bool locker) {
  if (service_override) return *service_override;
  return locker ? "inpost_locker_allegro" : "inpost_courier_allegro";
}

// Used for locker parcels; the dispatch order variant below serves courier parcels.
std::string shipx_sending_method_or_parcel_locker(const std::optional<std::string>& sending_method) {
  return sending_method.value_or("parcel_locker");
}

std::string shipx_sending_method_or_dispatch_order(const std::optional<std::string>& sending_method) {
  return sending_method.value_or("dispatch_order");
}

// Trimming only decides what stays: " sms " is kept with its spaces, "  " is dropped. Order and
// duplicates are preserved.
std::vector<std::string> non_blank_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const auto& text : texts)
    if (!text_is_blank(text)) kept.push_back(text);
  return kept;
}

// Settles locker or courier first, since that choice shapes the parcel, the address, the custom
// attributes and the default service. It sends nothing, so a failure here costs no request.
Result<nlohmann::json> shipx_allegro_body(const CreateInpostShipmentRequest& request,
                                          const inpost::InpostOrderReceiver& receiver) {
  const auto service_override = inpost::non_empty_text(request.service_override);
  const bool locker = is_locker(service_override, receiver);

  nlohmann::json person = {{"first_name", receiver.first_name}, {"last_name", receiver.last_name}};
  // An absent email or phone leaves its key out instead of sending null.
  if (receiver.email) person["email"] = *receiver.email;
  if (receiver.phone) person["phone"] = inpost::inpost_normalize_phone(*receiver.phone, receiver.country_code);

  nlohmann::json parcel;
  // A template counts only for locker parcels. A courier parcel ignores it and a locker parcel
  // without one falls through, so both are described by dimensions and weight.
  if (locker && request.parcel_template) {
    parcel = {{"template", *request.parcel_template}};
  } else {
    // Each missing measure gets its own default: with only a length of 30 cm the parcel is 300 x
    // 150 x 100 mm and weighs 1 kg. The weight is passed on in kilograms, unrounded.
    parcel = {{"dimensions",
               {{"length", millimetres(request.length_cm, 200)},
                {"width", millimetres(request.width_cm, 150)},
                {"height", millimetres(request.height_cm, 100)},
                {"unit", "mm"}}},
              {"weight", {{"amount", request.weight_kg.value_or(1.0)}, {"unit", "kg"}}}};
  }

  nlohmann::json attributes;
  if (locker) {
    // Reached when the override names a locker service for an order without pickup point; without
    // an override is_locker has already required one.
    if (!receiver.pickup_point_id || receiver.pickup_point_id->empty())
      return fail(app_error_from_message(kNoLockerForOrder));
    attributes = {{"target_point", *receiver.pickup_point_id},
                  {"sending_method", shipx_sending_method_or_parcel_locker(request.sending_method)}};
  } else {
    // A missing street is split as an empty text, and whatever error the split gives ends the
    // build.
    auto [street, building] = TRY(inpost::inpost_split_street_building(receiver.street.value_or("")));
    // Only courier parcels carry an address. It must be added before person is moved into the body
    // below. A missing city or post code is sent as an empty text.
    person["address"] = {{"street", street},
                         {"building_number", building},
                         {"city", receiver.city.value_or("")},
                         {"post_code", receiver.zip_code.value_or("")},
                         {"country_code", country_code_or_pl(receiver.country_code)}};
    attributes = {{"sending_method", shipx_sending_method_or_dispatch_order(request.sending_method)}};
  }

  // person, parcel and attributes are moved from here and must not be read afterwards.
  nlohmann::json body = {{"receiver", std::move(person)},
                         {"parcels", nlohmann::json::array({std::move(parcel)})},
                         {"service", shipx_default_allegro_service(service_override, locker)},
                         {"custom_attributes", std::move(attributes)},
                         {"reference", request.order_id}};
  // An amount of zero or below counts as not given, for insurance as well.
  const bool cod = request.cod_amount && *request.cod_amount > 0;
  const bool insured = request.insurance_amount && *request.insurance_amount > 0;
  if (cod) body["cod"] = {{"amount", rounded_amount(*request.cod_amount)}, {"currency", "PLN"}};
  if (cod || insured) {
    // Cash on delivery is always insured, for at least its own amount: cod 100 alone or with
    // insurance 50 insures 100, cod 100 with insurance 250 insures 250. Without cod the requested
    // insurance is taken as it is.
    double insured_amount = cod ? *request.cod_amount : *request.insurance_amount;
    if (cod && insured && *request.insurance_amount > insured_amount) insured_amount = *request.insurance_amount;
    body["insurance"] = {{"amount", rounded_amount(insured_amount)}, {"currency", "PLN"}};
  }
  if (request.additional_services) {
    auto services = non_blank_texts(*request.additional_services);
    // A list with nothing but blank entries leaves the key out, the same as no list.
    if (!services.empty()) body["additional_services"] = std::move(services);
  }
  // Unlike the additional services, the comment is sent trimmed.
  if (request.comments && !text_is_blank(*request.comments))
    body["comments"] = std::string(utf8_trim(*request.comments));
  return body;
}

Result<InpostShipmentReply> create_inpost_shipment(const InpostShipmentServices& services, Database& database,
                                                   const CreateInpostShipmentRequest& request) {
  const auto& allegro = services.allegro;
  Clock& clock = clock_or_system(allegro.clock);

  // Nothing leaves the device for a row that is not the Allegro order named.
  auto owner = TRY(allegro::allegro_checked_order_owner(database, "inpost_shipx.shipments.order.database_lock",
                                                        request.order_db_id, request.order_id, false));
  // One run per order, whatever the provider, from here to the label: a
  // second call meanwhile fails at once, before its token is asked for.
  const paid::SubjectRun subject_run(paid::order_subject(owner, request.order_db_id));
  // subject_run is a local, so the run is held until this function returns, on the error paths
  // too.
  if (!subject_run) return fail(paid::in_progress_error(paid::Good::Shipment, subject_run.subject()));
  // The lambda bounds the lock: it is let go once the receiver is read, so no request below runs
  // while the database is held.
  auto receiver = [&]() -> Result<inpost::InpostOrderReceiver> {
    auto locked = database.lock();
    if (locked.poisoned()) {
      locked.guard.release();
      return fail(app_error_from_message(kReceiverLockPoisoned));
    }
    return inpost::inpost_load_order_receiver(locked.connection, request.order_db_id, owner);
  }();
  if (!receiver) return fail(std::move(receiver).error());
  // Built before any token is fetched, so an order that cannot be described fails without a
  // request.
  auto body = TRY(shipx_allegro_body(request, *receiver));

  // Finds the InPost login of the current user by itself; request.login is the Allegro account and
  // plays no part here.
  auto shipx_login = shipx_owner_token(services.server, clock);
  if (!shipx_login) return fail(app_error_from_step(std::move(shipx_login).error()));
  auto client = TRY(integration_http_client());
  auto report = shipx_auth_reporter(services.server, shipx_login->login);
  // The id of this organisation goes into the session; the reporter also hears of a 401 or 403 met
  // here.
  auto organization = shipx_first_organization(client, services.shipx_api_base, shipx_login->token, report);
  // Built from the database row id, so a retry for row 42 has the same key "allegro:42" and the
  // flow can find the earlier attempt.
  const std::string request_key = "allegro:" + std::to_string(request.order_db_id);
  // This call has not sent a create yet. The owner and the key go along with the error, so that
  // the answer can refer to the order's request.
  if (!organization)
    return fail(shipx_failure_before_asking(database, owner, request_key, paid::Good::Shipment,
                                            std::move(organization).error()));

  const ShipxSession session{
      client, services.shipx_api_base, shipx_login->token, std::to_string(organization->id), clock, report};
  ShipxShipmentPlan plan;
  plan.owner = owner;
  plan.good = paid::Good::Shipment;
  plan.subject = subject_run.subject();
  // Points at the local run above, which must stay alive until the flow has returned.
  plan.held = &subject_run;
  plan.request_key = request_key;
  plan.order_db_id = request.order_db_id;
  plan.reference = request.order_id;
  plan.body = std::move(body);
  plan.record = shipments::ShipmentMappingContext{"allegro", owner, request.order_db_id};
  plan.data_dir = allegro.data_dir;
  // The shipment id is part of the name, so two shipments of one order get different label names:
  // for shipment 7 the last part is "_7.pdf".
  plan.label_name = [&](std::int64_t shipment_id) {
    return inpost::label_file_name("inpost_", request.order_id, "_" + std::to_string(shipment_id) + ".pdf");
  };
  InpostShipmentReply reply;
  // Fills the reply but leaves the warnings alone, so it can run a second time without losing
  // them.
  auto describe = [&reply](const ShipxShipmentDone& done) {
    reply.shipment_id = std::to_string(done.shipment_id);
    // A blank number is none: it is stored as absent and no waybill is sent.
    if (done.tracking_number && !text_is_blank(*done.tracking_number)) reply.tracking_number = *done.tracking_number;
    reply.label_path = done.label_path.string();
    reply.service = done.service;
  };
  // Allegro hears of the waybill and the sent mark while the flow's pending
  // row still stands, so a run killed in between tells it on the retry.
  plan.after_label = [&](const ShipxShipmentDone& done) {
    // Must come before tell_allegro, which takes the tracking number from the reply and logs its
    // shipment id.
    describe(done);
    tell_allegro(services, client, request, reply);
  };
  // When the flow fails, its error is returned and the reply is dropped, including warnings
  // already collected; those remain only in the log.
  auto done = TRY(shipx_run_shipment(database, session, plan, allegro_flow_texts()));
  // Repeats the description from the flow's final result, so the reply is filled even if
  // after_label did not run. The warnings stay.
  describe(done);
  return reply;
}

}  // namespace kx::shipx
