// integrations/allegro/shipping_create.cpp
//
// Delivery services and proposals, and shipment creation: see shipping.h.
// The create flow, one order at a time:
//
//   1. the order row (owner, orderDbId) must be the Allegro order orderId;
//   2. the order's open command is taken up, or a new commandId journalled
//      (PENDING) before anything is sent;
//   3. a new command: the checkout form's hint adjusts the input, the POST
//      goes out (2xx: accepted, marked ACCEPTED unless its first status is
//      already final; another status -> NOT_ACCEPTED; no reply -> stays
//      PENDING: Allegro may have it);
//   4. the status is polled; "SUCCESS" with a shipment id stores the
//      shipment and closes the command in one transaction (when that fails
//      the id is kept beside the command: SUCCEEDED), "ERROR" closes it
//      (REJECTED); everything else leaves it open for the next run;
//   5. a followed command that Allegro does not know (404 while PENDING)
//      was never accepted: it is closed and a new one is sent.
#include <cstdio>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/pending_commands.h"
#include "domain/shipments/shipment_management.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_steps.h"
#include "support/carriers.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/json/values.h"
#include "support/log.h"

namespace kx::allegro {
namespace {

using namespace shipping_detail;
using shipments::PendingCommandState;

constexpr CommandTexts kCreateTexts{
    "/shipment-management/shipments/create-commands",
    "/shipment-management/shipments/create-commands",
    "Błąd create-commands: {}",
    "create-commands {} : {}",
    "Błąd statusu komendy: {}",
    "status komendy {} : {}",
    "Parsowanie statusu komendy: {} | odpowiedź: {}",
    "Allegro odrzuciło utworzenie przesyłki: {}",
    "Przekroczono czas oczekiwania na utworzenie przesyłki",
};

constexpr std::string_view kNoShipmentId = "Brak shipmentId mimo statusu SUCCESS";
constexpr std::string_view kNoSuggestedInput = "Brak sugerowanej propozycji nadania (suggestedInput)";

void append_json_kind(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: out += "Null"; return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case nlohmann::json::value_t::string: out += "String(" + value.dump() + ")"; return;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append_json_kind(out, element);
      }
      out += "]";
      return;
    }
    case nlohmann::json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += nlohmann::json(key).dump() + ": ";
        append_json_kind(out, member);
      }
      out += "}";
      return;
    }
    default: out += "Number(" + value.dump() + ")"; return;
  }
}

// One step under the lock.
template <class Work>
auto locked(Database& database, std::string_view event, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  auto held = TRY(db_lock_connection(database, event));
  return work(held.connection);
}

std::optional<CheckoutDeliveryHint> checkout_hint(const AllegroShippingServices& services, const HttpClient& client,
                                                  std::string_view token, std::string_view order_id) {
  // Every failure here only leaves the input as the seller gave it.
  auto request = request_for(services, "GET", "/order/checkout-forms/" + percent_encode_url_component(order_id), token);
  if (!request) return std::nullopt;
  auto response = client.send(*request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto form = nlohmann::json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (!form.is_object()) return std::nullopt;
  CheckoutDeliveryHint hint;
  auto text_at = [&](std::initializer_list<const char*> path) -> std::optional<std::string> {
    const nlohmann::json* at = &form;
    for (const char* key : path) {
      if (!at->is_object()) return std::nullopt;
      auto found = at->find(key);
      if (found == at->end()) return std::nullopt;
      at = &*found;
    }
    if (!at->is_string()) return std::nullopt;
    return at->get<std::string>();
  };
  hint.method_id = text_at({"delivery", "method", "id"});
  hint.pickup_point_id = text_at({"delivery", "pickupPoint", "id"});
  return hint;
}

// The order row must be the owner's Allegro order `order_id`.
Status check_order_binding(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                           std::string_view order_id) {
  auto binding = TRY(shipments::order_binding_load(connection, owner, order_db_id));
  if (!binding)
    return fail(AppError::shipment("shipment.repository.order_scope",
                                   "order " + std::to_string(order_db_id) + " is not the owner's"));
  if (binding->marketplace != "allegro")
    return fail(AppError::shipment("shipment.repository.platform_mismatch",
                                   "order platform=" + binding->marketplace + ", shipment platform=allegro"));
  if (binding->external_order_id != order_id)
    return fail(AppError::shipment("allegro.shipments.order_mismatch", "request order=" + std::string(order_id) +
                                                                           ", stored order=" +
                                                                           binding->external_order_id));
  return {};
}

// Journal updates whose failure leaves the command open (the safe side):
// the AppError is logged when made, and the next run follows the command.
void mark(Database& database, std::string_view owner, std::string_view command_id, PendingCommandState state,
          std::optional<std::string_view> shipment_id, std::optional<std::string_view> detail, WallTime now) {
  auto marked = locked(database, "allegro.shipments.pending.database_lock", [&](sqlite3* connection) {
    return shipments::pending_command_mark(connection, owner, command_id, state, shipment_id, detail, now);
  });
  if (!marked) app_log("WARN", "allegro.shipments", "pending_mark_failed command=" + std::string(command_id));
}

Result<AllegroCreatedShipment> record_created(Database& database, std::string_view owner,
                                              std::string_view command_id, std::int64_t order_db_id,
                                              const std::string& shipment_id, WallTime now) {
  auto stored = locked(database, "allegro.shipments.append.database_lock",
                       [&](sqlite3* connection) -> Result<std::vector<std::string>> {
                         shipments::ShipmentDraft draft;
                         draft.external_shipment_id = shipment_id;
                         draft.status = shipments::ShipmentStatus::Created;
                         auto record = TRY(shipments::shipment_from_adapter(
                             std::string(kWzaProvider), std::move(draft),
                             shipments::ShipmentMappingContext{"allegro", std::string(owner), order_db_id}));
                         TRY_STATUS(shipments::pending_command_record_shipment(connection, owner, command_id,
                                                                               std::move(record), now));
                         return shipments::active_shipment_ids(connection, owner, order_db_id, kWzaProvider);
                       });
  if (!stored) {
    // The shipment exists at Allegro: its id stays beside the command, and
    // the next run for the order stores it without asking Allegro again.
    mark(database, owner, command_id, PendingCommandState::Succeeded, shipment_id, std::nullopt, now);
    // The failure travels as its code text, as the recording step reports it.
    return fail(app_error_from_ui_code(stored.error().display()));
  }
  return AllegroCreatedShipment{shipment_id, std::move(*stored)};
}

// The order's open command, or a new one journalled for it, once the row
// is checked to be the owner's Allegro order `order_id`.
Result<shipments::PendingCommandClaim> claim_command(const AllegroShippingServices& services, Database& database,
                                                     const std::string& owner, std::string_view login,
                                                     std::int64_t order_db_id, std::string_view order_id) {
  auto command_id = TRY(new_uuid(services));
  return locked(database, "allegro.shipments.pending.database_lock",
                [&](sqlite3* connection) -> Result<shipments::PendingCommandClaim> {
                  TRY_STATUS(check_order_binding(connection, owner, order_db_id, order_id));
                  return shipments::pending_command_claim(connection, owner, order_db_id, order_id, login, command_id,
                                                          clock_of(services).now_utc());
                });
}

// One round of the flow for a claimed command: the created shipment, or
// none when a followed command turned out never accepted (it is closed;
// the caller claims a new one).
Result<std::optional<AllegroCreatedShipment>> run_claimed(const AllegroShippingServices& services, Database& database,
                                                          const HttpClient& client, std::string_view token,
                                                          const std::string& owner,
                                                          const shipments::PendingCommandClaim& claim,
                                                          CreateShipmentRequest& request) {
  Clock& clock = clock_of(services);
  const auto& command = claim.command;
  bool accepted = command.state == PendingCommandState::Accepted;
  if (!claim.created && command.state == PendingCommandState::Succeeded && command.shipment_id) {
    return record_created(database, owner, command.command_id, request.order_db_id, *command.shipment_id,
                          clock.now_utc());
  }
  if (claim.created) {
    auto hint = checkout_hint(services, client, token, request.order_id);
    adjust_shipment_input(request.input, request.delivery_method_id, hint);
    auto posted = TRY(post_command(services, client, token, kCreateTexts, command.command_id, request.input));
    if (posted.outcome == PostOutcome::Refused) {
      mark(database, owner, command.command_id, PendingCommandState::NotAccepted, std::nullopt, posted.text,
           clock.now_utc());
    }
    // Without a reply the command stays PENDING: whether Allegro has it is
    // asked by the next run before anything new is sent.
    if (posted.outcome != PostOutcome::Accepted) return fail(app_error_from_message(posted.text));
    accepted = true;
  } else {
    std::fprintf(stderr, "[WzA] kontynuacja komendy commandId=%s dla zamówienia %s\n", command.command_id.c_str(),
                 request.order_id.c_str());
  }

  // The command is marked ACCEPTED once Allegro has answered for it and it
  // is still running (a 2xx to the create, then a status that is not final;
  // or, for a followed command, any 2xx status): a later 404 then never
  // passes for a command that was never sent. A command that ends at its
  // first status needs no mark: its outcome is written instead.
  bool marked = command.state == PendingCommandState::Accepted;
  auto mark_accepted = [&] {
    if (marked) return;
    marked = true;
    mark(database, owner, command.command_id, PendingCommandState::Accepted, std::nullopt, std::nullopt,
         clock.now_utc());
  };
  auto polled = TRY(poll_command(services, client, token, kCreateTexts, command.command_id, mark_accepted));
  const bool stays_open = polled.outcome == PollOutcome::Failed ||
                          (polled.outcome == PollOutcome::Succeeded && !polled.status.shipment_id) ||
                          (polled.outcome == PollOutcome::Unknown && accepted);
  if ((accepted || polled.known) && stays_open) mark_accepted();
  switch (polled.outcome) {
    case PollOutcome::Succeeded:
      // A success without the id leaves the command open: Allegro may have
      // made a shipment, and only a later answer can name it.
      if (!polled.status.shipment_id) return fail(app_error_from_message(kNoShipmentId));
      return record_created(database, owner, command.command_id, request.order_db_id, *polled.status.shipment_id,
                            clock.now_utc());
    case PollOutcome::Rejected:
      mark(database, owner, command.command_id, PendingCommandState::Rejected, std::nullopt, polled.text,
           clock.now_utc());
      return fail(app_error_from_message(polled.text));
    case PollOutcome::Unknown:
      if (!accepted) {
        mark(database, owner, command.command_id, PendingCommandState::NotAccepted, std::nullopt, polled.text,
             clock.now_utc());
        return std::optional<AllegroCreatedShipment>{};
      }
      return fail(app_error_from_message(polled.text));
    case PollOutcome::Failed:
      break;
  }
  return fail(app_error_from_message(polled.text));
}

}  // namespace

std::string_view delivery_carrier_display_name(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"inpost", "InPost"},          {"dpd", "DPD"},
      {"dhl", "DHL"},                {"ups", "UPS"},
      {"gls", "GLS"},                {"orlen", "ORLEN Paczka"},
      {"fedex", "FedEx"},            {"packeta", "Packeta"},
      {"wedo", "WeDo"},              {"express_one", "Express One"},
      {"allegro_one", "Allegro One"}, {"poczta_polska", "Poczta Polska"},
  };
  for (const auto& [carrier, name] : kNames)
    if (carrier == key) return name;
  return "Inny";
}

Result<std::vector<DeliveryServiceView>> allegro_get_delivery_services(const AllegroShippingServices& services,
                                                                       std::string_view login) {
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  auto request = TRY(request_for(services, "GET", "/shipment-management/delivery-services", token));
  auto response = client.send(request);
  if (!response) return fail(app_error_from_message(fill("delivery-services: {}", {response.error().display()})));
  if (response->status < 200 || response->status > 299)
    return fail(app_error_from_message(
        fill("delivery-services {} : {}", {http_status_text(response->status), response->body})));
  auto read = json::from_bytes<DeliveryServicesResp>(response->body);
  if (!read) return fail(app_error_from_message(fill("parse delivery-services: {}", {read.error()})));
  std::vector<DeliveryServiceView> views;
  views.reserve(read->services.size());
  for (auto& entry : read->services) {
    std::optional<std::string_view> name;
    if (entry.name) name = *entry.name;
    DeliveryServiceView view;
    view.real_carrier = std::string(delivery_carrier_display_name(normalize_carrier_name(name)));
    view.delivery_method_id = std::move(entry.id.delivery_method_id);
    view.credentials_id = std::move(entry.id.credentials_id);
    view.name = std::move(entry.name);
    view.carrier_id = std::move(entry.carrier_id);
    view.owner = std::move(entry.owner);
    views.push_back(std::move(view));
  }
  return views;
}

void write_delivery_services_json(const std::vector<DeliveryServiceView>& services, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& service : services) {
    out.begin_object();
    json::json_map_entry_opt_str(out, "deliveryMethodId", service.delivery_method_id);
    json::json_map_entry_opt_str(out, "credentialsId", service.credentials_id);
    json::json_map_entry_opt_str(out, "name", service.name);
    json::json_map_entry_opt_str(out, "carrierId", service.carrier_id);
    json::json_map_entry_str(out, "realCarrier", service.real_carrier);
    json::json_map_entry_opt_str(out, "owner", service.owner);
    out.end_object();
  }
  out.end_array();
}

Result<nlohmann::json> allegro_fetch_delivery_proposal(const AllegroShippingServices& services,
                                                       const HttpClient& client, std::string_view token,
                                                       std::string_view checkout_form_id) {
  auto request = TRY(request_for(
      services, "GET", "/shipment-management/delivery-proposals/" + percent_encode_url_component(checkout_form_id),
      token));
  auto response = client.send(request);
  if (!response) return fail(app_error_from_message(fill("Błąd delivery-proposals: {}", {response.error().display()})));
  if (response->status < 200 || response->status > 299)
    return fail(app_error_from_message(
        fill("delivery-proposals {} : {}", {http_status_text(response->status), response->body})));
  auto proposal = json::from_bytes<nlohmann::json>(response->body);
  if (!proposal) return fail(app_error_from_message(fill("Parsowanie delivery-proposals: {}", {proposal.error()})));
  return std::move(*proposal);
}

Result<nlohmann::json> allegro_get_delivery_proposal(const AllegroShippingServices& services, std::string_view login,
                                                     std::string_view order_id) {
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  return allegro_fetch_delivery_proposal(services, client, token, order_id);
}

void adjust_shipment_input(nlohmann::json& input, const std::optional<std::string>& delivery_method_id,
                           const std::optional<CheckoutDeliveryHint>& hint) {
  std::optional<std::string> kept;
  if (delivery_method_id && !is_blank(*delivery_method_id)) kept = delivery_method_id;
  if (!input.is_object()) return;
  input.erase("credentialsId");
  if (!hint) {
    if (kept) input["deliveryMethodId"] = *kept;
    return;
  }
  std::optional<std::string> chosen = kept ? kept : hint->method_id;
  if (chosen) input["deliveryMethodId"] = *chosen;
  if (kept && (!hint->method_id || *kept != *hint->method_id)) {
    std::fprintf(stderr, "[WzA] ręcznie wybrana usługa deliveryMethodId=%s (bez punktu z zamówienia)\n", kept->c_str());
    return;
  }
  if (hint->pickup_point_id) {
    auto& receiver = json::json_object_entry_or_insert_object(input, "receiver");
    if (receiver.is_object()) receiver["point"] = *hint->pickup_point_id;
    std::fprintf(stderr, "[WzA] receiver.point z zamówienia (delivery.pickupPoint.id) = %s\n",
                 hint->pickup_point_id->c_str());
  }
}

std::string command_errors_text(const std::optional<std::vector<nlohmann::json>>& errors) {
  std::string out = "[";
  if (errors) {
    bool first = true;
    for (const auto& entry : *errors) {
      if (!first) out += ", ";
      first = false;
      append_json_kind(out, entry);
    }
  }
  out += "]";
  return out;
}

Result<AllegroCreatedShipment> allegro_create_shipment_command(const AllegroShippingServices& services,
                                                               Database& database, const HttpClient& client,
                                                               std::string_view login, std::string_view token,
                                                               CreateShipmentRequest request) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  // At most two rounds: a followed command that Allegro never accepted is
  // closed, and the second round sends a new one.
  for (int round = 0; round < 2; ++round) {
    auto claim = TRY(claim_command(services, database, *owner, login, request.order_db_id, request.order_id));
    if (auto created = TRY(run_claimed(services, database, client, token, *owner, claim, request))) return *created;
  }
  return fail(app_error_from_message(kCreateTexts.timed_out));
}

Result<AllegroCreatedShipment> allegro_create_shipment(const AllegroShippingServices& services, Database& database,
                                                       std::string_view login, CreateShipmentRequest request) {
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  return allegro_create_shipment_command(services, database, client, login, token, std::move(request));
}

void write_created_shipment_json(const AllegroCreatedShipment& created, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "shipmentId", created.shipment_id);
  json::json_entry_str_list(out, "shipmentIds", created.active_shipment_ids);
  out.end_object();
}

Result<std::vector<BulkShipmentOutcome>> allegro_create_shipments_for_orders(const AllegroShippingServices& services,
                                                                             Database& database,
                                                                             std::string_view login,
                                                                             const std::vector<BulkOrderRef>& orders) {
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  auto owner = account_current_user_id(database);
  std::vector<BulkShipmentOutcome> outcomes;
  outcomes.reserve(orders.size());
  for (const auto& order : orders) {
    BulkShipmentOutcome outcome{order.order_id, order.order_db_id, std::nullopt, std::nullopt};
    auto shipped = [&]() -> Result<AllegroCreatedShipment> {
      if (!owner) return fail(app_error_from_step(owner.error()));
      for (int round = 0; round < 2; ++round) {
        // The command is claimed (and the row checked) before anything is
        // asked for the order; a command still open is followed, and needs
        // no proposal since nothing new is sent.
        auto claim = TRY(claim_command(services, database, *owner, login, order.order_db_id, order.order_id));
        CreateShipmentRequest request{order.order_id, order.order_db_id, nlohmann::json::object(), std::nullopt};
        if (claim.created) {
          auto input = [&]() -> Result<nlohmann::json> {
            auto proposal = TRY(allegro_fetch_delivery_proposal(services, client, token, order.order_id));
            auto suggested = proposal.is_object() ? proposal.find("suggestedInput") : proposal.end();
            if (!proposal.is_object() || suggested == proposal.end() || !suggested->is_object())
              return fail(app_error_from_ui_code(std::string(kNoSuggestedInput)));
            return std::move(*suggested);
          }();
          if (!input) {
            // Never sent: the command is closed again.
            mark(database, *owner, claim.command.command_id, PendingCommandState::NotAccepted, std::nullopt,
                 input.error().detail, clock_of(services).now_utc());
            return fail(std::move(input).error());
          }
          request.input = std::move(*input);
        }
        if (auto created = TRY(run_claimed(services, database, client, token, *owner, claim, request))) return *created;
      }
      return fail(app_error_from_message(kCreateTexts.timed_out));
    }();
    if (shipped) {
      outcome.shipment_id = std::move(shipped->shipment_id);
    } else {
      outcome.error = std::move(shipped.error().detail);
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

void write_bulk_outcomes_json(const std::vector<BulkShipmentOutcome>& outcomes, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& outcome : outcomes) {
    out.begin_object();
    json::json_map_entry_str(out, "orderId", outcome.order_id);
    json::json_entry_i64(out, "orderDbId", outcome.order_db_id);
    if (outcome.shipment_id) json::json_map_entry_str(out, "shipmentId", *outcome.shipment_id);
    if (outcome.error) json::json_map_entry_str(out, "error", *outcome.error);
    out.end_object();
  }
  out.end_array();
}

}  // namespace kx::allegro
