// integrations/inpost_shipx/return_label.cpp
//
// See return_label.h for the order of the steps and why the shipment is
// journalled.

#include "integrations/inpost_shipx/return_label.h"

#include <cmath>
#include <limits>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_money.h"
#include "integrations/inpost_common/label_file.h"
#include "integrations/inpost_common/receiver.h"
#include "integrations/inpost_shipx/connection.h"
#include "integrations/inpost_shipx/shipment_flow.h"
#include "server/account/account_request.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/paid_create.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::shipx {
namespace {

// (Names kept apart from the other flows': the files share one unity unit.)
constexpr std::string_view kReturnLabelPoisoned = "poisoned lock: another task failed inside";
// The flow reports its create under this label, and the create-only reporter further down compares
// against it. Both uses must share the constant, or a 401/403 on the create would no longer reach
// the account server.
constexpr std::string_view kReturnCreateLabel = "POST /v1/organizations/{id}/shipments (zwrot)";

// Each "{}" takes the next value in order: a send text gets the error, a status text the HTTP
// status and then the body, so a 422 with body "x" reads "ShipX zwrot 422 : x". The lookup texts
// are not set here and stay as ShipxFlowTexts makes them.
ShipxFlowTexts return_flow_texts() {
  ShipxFlowTexts texts;
  texts.create_send = "ShipX zwrot: {}";
  texts.create_status = "ShipX zwrot {} : {}";
  texts.create_parse = "parse zwrot: {}";
  texts.status_send = "ShipX status zwrotu: {}";
  texts.status_status = "ShipX status zwrotu {} : {}";
  texts.status_parse = "parse status zwrotu: {}";
  texts.refused = "ShipX zwrot w statusie '{}'";
  texts.timeout = "Przekroczono czas oczekiwania na etykietę zwrotną (status: {})";
  texts.label_send = "ShipX etykieta zwrotna: {}";
  texts.label_status = "ShipX etykieta zwrotna {} : {}";
  texts.label_bytes = "ShipX etykieta zwrotna bytes: {}";
  texts.label_write = "zapis etykiety zwrotnej: {}";
  texts.create_label = std::string(kReturnCreateLabel);
  return texts;
}

// A missing value and one of whitespace alone count the same here, unlike in first_given.
bool return_text_blank(const std::optional<std::string>& text) { return !text || utf8_trim(*text).empty(); }

// The first value given.
std::optional<std::string> first_given(std::initializer_list<std::optional<std::string>> values) {
  // Presence decides, not content: an empty string that was given wins over a later filled one.
  for (const auto& value : values)
    if (value) return value;
  return std::nullopt;
}

// Centimetres as whole millimetres, cut toward zero and held to 64 bits.
std::int64_t return_millimetres(std::optional<double> centimetres, std::int64_t absent) {
  // `absent` is already in millimetres and is returned unscaled.
  if (!centimetres) return absent;
  // 12.34 cm becomes 123.4 and then 123 mm.
  const double value = std::trunc(*centimetres * 10.0);
  // NaN has to be caught before the range checks: it compares false with both bounds, and casting
  // it to an integer is undefined.
  if (std::isnan(value)) return 0;
  // The bound is 2^63, one more than the largest 64-bit integer, which a double cannot hold
  // exactly. Hence >=, since 2^63 itself would already overflow the cast; positive infinity ends
  // here too.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// `notice` tells the seller whose address to complete when its street has
// no building number (or is not given at all).
Result<nlohmann::json> address_of(const std::optional<std::string>& street_line, std::optional<std::string> city,
                                  std::optional<std::string> post_code, const std::string& country,
                                  std::string_view notice) {
  auto split = inpost::inpost_split_street_building(street_line.value_or(""));
  if (!split) {
    // Only the notice is replaced; the rest of the split's error goes on unchanged.
    split.error().notice = std::string(notice);
    return fail(std::move(split).error());
  }
  auto [street, building] = std::move(*split);
  // Only the street can fail the address: a missing city or post code goes out as an empty string.
  return nlohmann::json{{"street", street},
                        {"building_number", building},
                        {"city", city.value_or("")},
                        {"post_code", post_code.value_or("")},
                        {"country_code", country}};
}

}  // namespace

void write_return_label_json(const ReturnLabelResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "trackingNumber", result.tracking_number);
  json::json_map_entry_str(out, "labelPath", result.label_path);
  json::json_map_entry_str(out, "carrier", result.carrier);
  out.end_object();
}

// The base goes into both the ShipX reference and the label's file name, so it must come out the
// same on each run of a case: the lookup after an unknown create goes by the reference, the check
// for used shipments by the file name. Case 42 without an external order id gives "RMA-42".
std::string return_label_reference_base(const returns::ReturnCase& value) {
  return value.external_order_id ? *value.external_order_id : "RMA-" + std::to_string(value.id);
}

// Works on its arguments alone, without database or network, so the command can build the body
// before it asks for a token.
Result<nlohmann::json> shipx_return_body(const returns::CreateReturnLabelRequest& request,
                                         const returns::ReturnCase& value,
                                         const std::optional<orders::OrderReceiver>& order) {
  const returns::ReturnLabelAddress sender = request.sender.value_or(returns::ReturnLabelAddress{});
  // Takes a pointer to one of the order's optional text fields and gives none when there is no
  // order, so it can stand as the second choice in first_given.
  const auto from_order = [&](auto member) -> std::optional<std::string> {
    return order ? (*order).*member : std::nullopt;
  };

  // Sender: the customer.
  std::string full_name = value.customer_name;
  // The name falls through when blank, not just when missing: request, then order, then the
  // customer name on the case.
  if (!return_text_blank(sender.name)) {
    full_name = *sender.name;
  } else if (order) {
    full_name = order->first_name + " " + order->last_name;
  }
  // The country also steers how the phone number is normalised, so it is settled before both the
  // phone and the address.
  const std::string country =
      first_given({sender.country_code, from_order(&orders::OrderReceiver::country_code)}).value_or("PL");
  auto [first_name, last_name] = inpost::inpost_split_receiver_name(full_name);
  nlohmann::json from = {{"first_name", first_name}, {"last_name", last_name}};
  // The email can fall back to the case as well; the phone below stops at the order. With no value
  // the key is left out.
  if (auto email = first_given({sender.email, from_order(&orders::OrderReceiver::email), value.customer_email}))
    from["email"] = *email;
  if (auto phone = first_given({sender.phone, from_order(&orders::OrderReceiver::phone)}))
    from["phone"] = inpost::inpost_normalize_phone(*phone, country);
  // Each field is chosen on its own, so a street from the request can be joined with the city and
  // post code of the order.
  from["address"] = TRY(address_of(first_given({sender.street, from_order(&orders::OrderReceiver::street)}),
                                   first_given({sender.city, from_order(&orders::OrderReceiver::city)}),
                                   first_given({sender.post_code, from_order(&orders::OrderReceiver::zip_code)}),
                                   country, "err_return_label_sender_address"));

  // Receiver: the seller.
  const auto& receiver = request.receiver;
  // A target point switches four things below: no receiver address, the parcel template allowed,
  // the locker service, and target_point among the attributes.
  const bool locker = !return_text_blank(receiver.target_point);
  const std::string receiver_country = receiver.country_code.value_or("PL");
  // A name that was given is used even when blank; the company name is split into first and last
  // name only when no name was given.
  auto [to_first, to_last] =
      inpost::inpost_split_receiver_name(receiver.name ? *receiver.name : receiver.company_name.value_or(""));
  nlohmann::json to;
  if (!return_text_blank(receiver.company_name)) to["company_name"] = *receiver.company_name;
  to["first_name"] = to_first;
  to["last_name"] = to_last;
  if (!return_text_blank(receiver.email)) to["email"] = *receiver.email;
  if (!return_text_blank(receiver.phone))
    to["phone"] = inpost::inpost_normalize_phone(*receiver.phone, receiver_country);
  // For a locker the receiver's street is not looked at, so one without a building number does not
  // fail the command.
  if (!locker)
    to["address"] = TRY(address_of(receiver.street, receiver.city, receiver.post_code, receiver_country,
                                   "err_return_label_receiver_address"));

  nlohmann::json parcel;
  // A template counts only together with a locker; a courier return with a template still sends
  // dimensions and weight.
  if (locker && request.template_name) {
    parcel = {{"template", *request.template_name}};
  } else {
    // Each default stands in alone: with just a length of 30 cm the parcel is 300 x 150 x 100 mm
    // and 1 kg.
    parcel = {{"dimensions",
               {{"length", return_millimetres(request.length_cm, 200)},
                {"width", return_millimetres(request.width_cm, 150)},
                {"height", return_millimetres(request.height_cm, 100)},
                {"unit", "mm"}}},
              {"weight", {{"amount", request.weight_kg.value_or(1.0)}, {"unit", "kg"}}}};
  }
  nlohmann::json attributes = {{"sending_method", "parcel_locker"}};
  if (locker) attributes["target_point"] = *receiver.target_point;

  // The reference must equal plan.reference in shipx_create_return_label, because the lookup
  // searches ShipX for that one. The explicit array() keeps a single parcel inside a JSON array.
  nlohmann::json body = {{"sender", std::move(from)},
                         {"receiver", std::move(to)},
                         {"parcels", nlohmann::json::array({std::move(parcel)})},
                         {"service", locker ? "inpost_locker_standard" : "inpost_courier_standard"},
                         {"custom_attributes", std::move(attributes)},
                         {"reference", "ZWROT " + return_label_reference_base(value)}};
  if (!return_text_blank(request.comments)) body["comments"] = *request.comments;
  return body;
}

Result<ReturnLabelResult> shipx_create_return_label(const ReturnLabelServices& services, Database& database,
                                                    const returns::CreateReturnLabelRequest& request) {
  auto owner_id = account_current_user_id(database);
  if (!owner_id) return fail(app_error_from_step(std::move(owner_id).error()));
  const std::string owner = std::move(*owner_id);
  // One run per case from here to the stored label: a second call meanwhile
  // fails at once, before anything is read or asked for.
  const paid::SubjectRun subject_run(paid::return_case_subject(owner, request.return_id));
  // The guard is a local, so the run is held until this function returns, on failures too.
  if (!subject_run) return fail(paid::in_progress_error(paid::Good::ReturnLabel, subject_run.subject()));
  // The lambda bounds the lock: it is released on return and the case comes out by value, so no
  // request below runs under it.
  auto value = [&]() -> Result<returns::ReturnCase> {
    auto locked = database.lock();
    if (locked.poisoned()) {
      locked.guard.release();
      return fail(app_error_from_message(kReturnLabelPoisoned));
    }
    return returns::return_case_get(locked.connection, owner, request.return_id);
  }();
  if (!value) return fail(std::move(value).error());
  std::optional<orders::OrderReceiver> order;
  // A poisoned lock still fails the command here; only a failing read of the order is dropped.
  if (value->order_db_id) {
    auto locked = database.lock();
    if (locked.poisoned()) {
      locked.guard.release();
      return fail(app_error_from_message(kReturnLabelPoisoned));
    }
    // Without readable order data the label is made from the request and
    // the case alone (the read logged its failure).
    if (auto read = inpost::inpost_load_order_receiver(locked.connection, *value->order_db_id, owner)) order = *read;
  }
  auto body = TRY(shipx_return_body(request, *value, order));

  auto shipx_login = shipx_owner_token(services.server, services.clock);
  if (!shipx_login) return fail(app_error_from_step(std::move(shipx_login).error()));
  auto client = TRY(integration_http_client());
  auto report = shipx_auth_reporter(services.server, shipx_login->login);
  auto organization = shipx_first_organization(client, services.shipx_api_base, shipx_login->token, report);
  // The key depends on the case id alone, for example "return:42", so a retry with other parcel
  // choices finds the same journal row.
  const std::string request_key = "return:" + std::to_string(value->id);
  // When the journal holds an earlier attempt for this key, the answer is the unresolved error
  // instead of the plain failure, since that attempt may have made a shipment.
  if (!organization)
    return fail(shipx_failure_before_asking(database, owner, request_key, paid::Good::ReturnLabel,
                                            std::move(organization).error()));

  // Only a refused create marks the account; a status or label refusal does not.
  ShipxAuthReporter create_only = [report](std::string_view label, long status, std::string_view text) {
    // The flow's lookup, status and label requests carry other labels and stop here. The
    // organisation request above was given the unfiltered reporter.
    if (label == kReturnCreateLabel) report(label, status, text);
  };
  const ShipxSession session{
      client,     services.shipx_api_base, shipx_login->token, std::to_string(organization->id), services.clock,
      create_only};
  const std::string base = return_label_reference_base(*value);
  // plan.record is not set here: the label reaches the case through store_label instead.
  ShipxShipmentPlan plan;
  plan.owner = owner;
  plan.good = paid::Good::ReturnLabel;
  plan.subject = subject_run.subject();
  // Points at the local guard, which outlives the flow call below.
  plan.held = &subject_run;
  plan.request_key = request_key;
  plan.order_db_id = value->order_db_id.value_or(0);
  plan.reference = "ZWROT " + base;
  // The flow journals this body as text and posts the journalled text.
  plan.body = std::move(body);
  plan.data_dir = services.data_dir;
  plan.label_name = [&](std::int64_t shipment_id) {
    // The shipment id keeps a second label of the same case from taking the first one's file name.
    return inpost::label_file_name("zwrot_", base, "_" + std::to_string(shipment_id) + ".pdf");
  };
  // A label saved for this case earlier names its shipment: a lookup after
  // a create of unknown outcome must not hand that one out again.
  plan.already_used = [&](std::int64_t shipment_id) {
    // With an error code the check does not throw; a failing one returns false, so the shipment
    // counts as not used.
    std::error_code error;
    return std::filesystem::exists(services.data_dir / "labels" / plan.label_name(shipment_id), error);
  };
  ReturnLabelResult result;
  // The flow calls this after the file is written and before it removes the journal row. A failure
  // here leaves the row standing, so a retry follows the same shipment.
  plan.store_label = [&](const ShipxShipmentDone& done) -> StepStatus {
    result.tracking_number = done.tracking_number.value_or("");
    result.label_path = done.label_path.string();
    auto locked = database.lock();
    if (locked.poisoned()) {
      locked.guard.release();
      return step_fail(std::string(kReturnLabelPoisoned));
    }
    auto stored = returns::return_label_store(locked.connection, owner, value->id, result.label_path,
                                              result.tracking_number, services.clock.now_utc());
    // The flow turns this step error back into an AppError and adds the notice that the shipment
    // exists.
    if (!stored) return step_fail(StepError::from_app_error(stored.error()));
    return {};
  };
  // The flow's own return value is dropped: store_label has filled `result` by the time the flow
  // succeeds.
  TRY(shipx_run_shipment(database, session, plan, return_flow_texts()));
  return result;
}

}  // namespace kx::shipx
