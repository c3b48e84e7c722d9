// integrations/allegro/shipping_create.cpp
//
// Delivery services and proposals, and shipment creation: see shipping.h.
// The create flow, one order at a time, is a paid create
// (support/paid_create.h) whose subject is the order:
//
//   1. one run per order in this process: another run for it (a double
//      click, the bulk command beside a single one, a create of another
//      provider) fails at once;
//   2. the order row (owner, orderDbId) must be the Allegro order orderId;
//      the order's open command, if any, is resolved by asking Allegro its
//      status before anything new is sent: a shipment named -> stored and
//      answered; REJECTED, or a PENDING command Allegro does not know
//      (404) -> closed, and a new one may go; no final word -> the seller
//      is told to check on Allegro and the command stays for the next run;
//   3. (bulk) an order with an active shipment of any provider gets
//      nothing; the input is made (bulk: the proposal's suggestion), the
//      checkout form's hint adjusts it, and a new commandId is journalled
//      (PENDING) before the POST;
//   4. the POST goes out (2xx: accepted; a 4xx -> NOT_ACCEPTED; no reply or
//      a 5xx -> stays PENDING: Allegro may have it) and the status is
//      polled: "SUCCESS" with a shipment id stores the shipment and closes
//      the command in one transaction (when that fails the id is kept
//      beside the command: SUCCEEDED), "ERROR" closes it (REJECTED);
//      everything else leaves it open (ACCEPTED once Allegro answered).
#include <algorithm>
#include <functional>

#include "db/database.h"
#include "db/settings.h"
#include "domain/ids/ids.h"
#include "domain/shipments/pending_commands.h"
#include "domain/shipments/shipment_management.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_steps.h"
#include "support/carriers.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/json/values.h"
#include "support/log.h"
#include "support/paid_create.h"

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
    return fail(
        AppError::shipment("allegro.shipments.order_mismatch",
                           "request order=" + std::string(order_id) + ", stored order=" + binding->external_order_id));
  return {};
}

// Journal updates whose failure leaves the command open (the safe side):
// the AppError is logged when made, and the next run asks about the command.
void mark(Database& database, std::string_view owner, std::string_view command_id, PendingCommandState state,
          std::optional<std::string_view> shipment_id, std::optional<std::string_view> detail, WallTime now) {
  auto marked = locked(database, "allegro.shipments.pending.database_lock", [&](sqlite3* connection) {
    return shipments::pending_command_mark(connection, owner, command_id, state, shipment_id, detail, now);
  });
  if (!marked) app_log("WARN", "allegro.shipments", "pending_mark_failed command=" + std::string(command_id));
}

// Closes a command that surely made nothing (REJECTED, NOT_ACCEPTED) while
// it is open; a closed one keeps its state. The quiet form logs a failure
// and leaves the command open, as `mark`.
Status close_command(Database& database, std::string_view owner, std::string_view command_id, PendingCommandState state,
                     std::optional<std::string_view> detail, WallTime now) {
  return locked(database, "allegro.shipments.pending.database_lock", [&](sqlite3* connection) {
    return shipments::pending_command_close(connection, owner, command_id, state, detail, now);
  });
}
void close_quietly(Database& database, std::string_view owner, std::string_view command_id, PendingCommandState state,
                   std::string_view detail, WallTime now) {
  if (!close_command(database, owner, command_id, state, detail, now))
    app_log("WARN", "allegro.shipments", "pending_close_failed command=" + std::string(command_id));
}

Result<AllegroCreatedShipment> record_created(Database& database, std::string_view owner, std::string_view command_id,
                                              std::int64_t order_db_id, const std::string& shipment_id, WallTime now) {
  auto stored = locked(
      database, "allegro.shipments.append.database_lock", [&](sqlite3* connection) -> Result<std::vector<std::string>> {
        shipments::ShipmentDraft draft;
        draft.external_shipment_id = shipment_id;
        draft.status = shipments::ShipmentStatus::Created;
        auto record = TRY(shipments::shipment_from_adapter(
            std::string(kWzaProvider), std::move(draft),
            shipments::ShipmentMappingContext{"allegro", std::string(owner), order_db_id}));
        TRY_STATUS(shipments::pending_command_record_shipment(connection, owner, command_id, std::move(record), now));
        return shipments::active_shipment_ids(connection, owner, order_db_id, kWzaProvider);
      });
  if (!stored) {
    // The shipment exists at Allegro: its id stays beside the command, and
    // the next run for the order stores it without asking Allegro again.
    mark(database, owner, command_id, PendingCommandState::Succeeded, shipment_id, std::nullopt, now);
    return fail(std::move(stored).error());
  }
  return AllegroCreatedShipment{shipment_id, std::move(*stored)};
}

// ---- the paid create of one order ----------------------------------------

// A journalled create command, with the input a new one goes out with.
struct CreateAttempt {
  shipments::PendingShipmentCommand command;
  nlohmann::json input;
};
// Made: the shipment id Allegro named.
using CreateOutcome = paid::Outcome<std::string>;

// What every step of one order's run uses.
struct CreateRun {
  const AllegroShippingServices& services;
  Database& database;
  const HttpClient& client;
  std::string_view login;
  std::string_view token;
  const std::string& owner;
};

struct OrderCreate {
  std::string order_id;
  std::int64_t order_db_id = 0;
  std::optional<std::string> delivery_method_id;
  // The command input, asked for only when a new command is to go out.
  std::function<Result<nlohmann::json>()> input;
  // The bulk command: nothing for an order that has an active shipment.
  bool bulk = false;
};

// A create that went out and whose outcome Allegro has not told: the flow's
// own text, and the seller told to check on Allegro (the next run asks).
CreateOutcome unknown_after_send(AppError error) {
  error.notice = paid::unresolved_code(paid::Good::Shipment, paid::Platform::Allegro);
  CreateOutcome outcome = CreateOutcome::unknown(error.detail);
  outcome.error = std::move(error);
  return outcome;
}
CreateOutcome unknown_after_send(std::string text) { return unknown_after_send(app_error_from_message(text)); }

// Polls the command until Allegro tells its outcome, or the deadline.
// `accepted`: Allegro answered for the command before (a 2xx to its create
// or to a status request), so a 404 never passes for a command never sent.
// `sent_now`: its create went out in this run.
CreateOutcome await_command(const CreateRun& run, const shipments::PendingShipmentCommand& command, bool accepted,
                            bool sent_now) {
  Clock& clock = clock_or_system(run.services.clock);
  auto unknown = [&](std::string text) {
    return sent_now ? unknown_after_send(std::move(text)) : CreateOutcome::unknown(std::move(text));
  };
  // The command is marked ACCEPTED once Allegro has answered for it and it
  // is still running (a 2xx to the create, then a status that is not final;
  // or, for an earlier command, any 2xx status): a later 404 then never
  // passes for a command that was never sent. A command that ends at its
  // first status needs no mark: its outcome is written instead.
  bool marked = command.state != PendingCommandState::Pending;
  auto mark_accepted = [&] {
    if (marked) return;
    marked = true;
    mark(run.database, run.owner, command.command_id, PendingCommandState::Accepted, std::nullopt, std::nullopt,
         clock.now_utc());
  };
  auto polled = poll_command(run.services, run.client, run.token, kCreateTexts, command.command_id, mark_accepted);
  if (!polled) {
    if (sent_now) return unknown_after_send(std::move(polled).error());
    return CreateOutcome::unknown(std::move(polled).error().detail);
  }
  const bool stays_open = polled->outcome == PollOutcome::Failed ||
                          (polled->outcome == PollOutcome::Succeeded && !polled->status.shipment_id) ||
                          (polled->outcome == PollOutcome::Unknown && accepted);
  if ((accepted || polled->known) && stays_open) mark_accepted();
  switch (polled->outcome) {
    case PollOutcome::Succeeded:
      // A success without the id leaves the command open: Allegro may have
      // made a shipment, and only a later answer can name it.
      if (!polled->status.shipment_id) return unknown(std::string(kNoShipmentId));
      return CreateOutcome::of_made(*polled->status.shipment_id);
    case PollOutcome::Rejected:
      close_quietly(run.database, run.owner, command.command_id, PendingCommandState::Rejected, polled->text,
                    clock.now_utc());
      // An earlier command Allegro rejected lets the new one go; a command
      // of this run answers with the rejection.
      if (!sent_now) return CreateOutcome::nothing_made_quietly(std::move(polled->text));
      return CreateOutcome::nothing_made(app_error_from_message(polled->text));
    case PollOutcome::Unknown:
      if (!accepted) {
        // Never sent, or never reached Allegro: no run of this process is
        // before its POST for the order now, so nothing can still arrive.
        close_quietly(run.database, run.owner, command.command_id, PendingCommandState::NotAccepted, polled->text,
                      clock.now_utc());
        return CreateOutcome::nothing_made_quietly(std::move(polled->text));
      }
      return unknown(std::move(polled->text));
    case PollOutcome::Failed: break;
  }
  return unknown(std::move(polled->text));
}

// What became of the order's open command.
CreateOutcome resolve_command(const CreateRun& run, const shipments::PendingShipmentCommand& command,
                              std::string_view order_id) {
  // A shipment Allegro named whose local row was not written: stored
  // without asking again.
  if (command.state == PendingCommandState::Succeeded && command.shipment_id)
    return CreateOutcome::of_made(*command.shipment_id);
  app_log("INFO", "allegro.shipments",
          "kontynuacja komendy commandId=" + command.command_id + " dla zamówienia " + std::string(order_id));
  return await_command(run, command, command.state != PendingCommandState::Pending, /*sent_now=*/false);
}

Result<CreateOutcome> send_command(const CreateRun& run, const CreateAttempt& attempt) {
  const auto& command = attempt.command;
  auto posted = TRY(post_command(run.services, run.client, run.token, kCreateTexts, command.command_id, attempt.input));
  switch (posted.outcome) {
    case PostOutcome::Accepted: return await_command(run, command, /*accepted=*/true, /*sent_now=*/true);
    case PostOutcome::Refused:
      if (posted.status < 500) {
        close_quietly(run.database, run.owner, command.command_id, PendingCommandState::NotAccepted, posted.text,
                      now_of(run.services.clock));
        return CreateOutcome::nothing_made(app_error_from_message(posted.text));
      }
      break;
    case PostOutcome::NotSent: break;
  }
  // Without a reply, or after a 5xx, Allegro may have the command: it stays
  // PENDING, and the next run asks about it before anything new is sent.
  return unknown_after_send(std::move(posted.text));
}

std::string_view provider_words(std::string_view provider) {
  if (provider == kProviderInpostShipx.as_str()) return paid::platform_name(paid::Platform::Shipx);
  if (provider == kProviderInpostMerchant.as_str()) return paid::platform_name(paid::Platform::InpostMerchant);
  if (provider == kProviderErli.as_str()) return paid::platform_name(paid::Platform::Erli);
  if (provider == kProviderAllegroWza.as_str() || provider == kProviderAllegroOrderTracking.as_str())
    return paid::platform_name(paid::Platform::Allegro);
  return provider;
}

// The bulk guard: an order that already has an active shipment, of any
// provider, gets no second one.
Status refuse_second_shipment(const CreateRun& run, std::int64_t order_db_id) {
  auto providers = TRY(locked(run.database, "allegro.shipments.active.database_lock", [&](sqlite3* connection) {
    return shipments::active_shipment_providers(connection, run.owner, order_db_id);
  }));
  if (providers.empty()) return {};
  std::vector<std::string_view> names;
  for (const auto& provider : providers) {
    auto name = provider_words(provider);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string text = "Zamówienie ma już aktywną przesyłkę (";
  for (std::size_t i = 0; i < names.size(); ++i) text.append(i ? ", " : "").append(names[i]);
  text += "); nie utworzono drugiej.";
  return fail(AppError::shipment("allegro.shipments.bulk_active_shipment", std::move(text)));
}

Result<AllegroCreatedShipment> create_for_order(const CreateRun& run, const OrderCreate& order) {
  Clock& clock = clock_or_system(run.services.clock);
  paid::Road<CreateAttempt, std::string, AllegroCreatedShipment> road;
  road.good = paid::Good::Shipment;
  road.platform = paid::Platform::Allegro;
  road.subject = paid::order_subject(run.owner, order.order_db_id);
  // The row is checked before anything is asked or sent for the order.
  road.unresolved = [&]() -> Result<std::optional<CreateAttempt>> {
    return locked(run.database, "allegro.shipments.pending.database_lock",
                  [&](sqlite3* connection) -> Result<std::optional<CreateAttempt>> {
                    TRY_STATUS(check_order_binding(connection, run.owner, order.order_db_id, order.order_id));
                    auto open = TRY(shipments::pending_command_open_for(connection, run.owner, order.order_db_id));
                    if (!open) return std::optional<CreateAttempt>{};
                    return std::optional<CreateAttempt>(CreateAttempt{std::move(*open), nullptr});
                  });
  };
  road.resolve = [&](const CreateAttempt& attempt) -> Result<CreateOutcome> {
    return resolve_command(run, attempt.command, order.order_id);
  };
  road.record = [&](const CreateAttempt& attempt, std::string shipment_id) {
    return record_created(run.database, run.owner, attempt.command.command_id, order.order_db_id, shipment_id,
                          clock.now_utc());
  };
  road.close = [&](const CreateAttempt& attempt) {
    return close_command(run.database, run.owner, attempt.command.command_id, PendingCommandState::NotAccepted,
                         std::nullopt, clock.now_utc());
  };
  road.begin = [&]() -> Result<CreateAttempt> {
    if (order.bulk) TRY_STATUS(refuse_second_shipment(run, order.order_db_id));
    auto input = TRY(order.input());
    auto hint = checkout_hint(run.services, run.client, run.token, order.order_id);
    adjust_shipment_input(input, order.delivery_method_id, hint);
    auto command_id = TRY(new_uuid(run.services));
    auto claim = TRY(locked(run.database, "allegro.shipments.pending.database_lock", [&](sqlite3* connection) {
      return shipments::pending_command_claim(connection, run.owner, order.order_db_id, order.order_id, run.login,
                                              command_id, clock.now_utc());
    }));
    // An open command journalled meanwhile by another process is its own
    // run's to finish.
    if (!claim.created) return fail(paid::in_progress_error(road.good, road.subject));
    return CreateAttempt{std::move(claim.command), std::move(input)};
  };
  road.send = [&](const CreateAttempt& attempt) { return send_command(run, attempt); };
  return paid::paid_create_run(road);
}

// The text of a failed order in the bulk reply: the failure's detail, or,
// where the seller has something to do, the words for it.
std::string bulk_failure_text(AppError error) {
  if (error.notice == paid::in_progress_code(paid::Good::Shipment))
    return "Przesyłka dla tego zamówienia jest właśnie tworzona; nie utworzono drugiej.";
  if (error.notice == paid::unresolved_code(paid::Good::Shipment, paid::Platform::Allegro))
    return "Allegro nie potwierdziło, czy przesyłka powstała; sprawdź zamówienie w Allegro (kolejna próba zapyta "
           "ponownie).";
  return std::move(error.detail);
}

}  // namespace

std::string_view delivery_carrier_display_name(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"inpost", "InPost"},
      {"dpd", "DPD"},
      {"dhl", "DHL"},
      {"ups", "UPS"},
      {"gls", "GLS"},
      {"orlen", "ORLEN Paczka"},
      {"fedex", "FedEx"},
      {"packeta", "Packeta"},
      {"wedo", "WeDo"},
      {"express_one", "Express One"},
      {"allegro_one", "Allegro One"},
      {"poczta_polska", "Poczta Polska"},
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
  auto request = TRY(
      request_for(services, "GET",
                  "/shipment-management/delivery-proposals/" + percent_encode_url_component(checkout_form_id), token));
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
    app_log("INFO", "allegro.shipments",
            "ręcznie wybrana usługa deliveryMethodId=" + *kept + " (bez punktu z zamówienia)");
    return;
  }
  if (hint->pickup_point_id) {
    auto& receiver = json::json_object_entry_or_insert_object(input, "receiver");
    if (receiver.is_object()) receiver["point"] = *hint->pickup_point_id;
    app_log("INFO", "allegro.shipments",
            "receiver.point z zamówienia (delivery.pickupPoint.id) = " + *hint->pickup_point_id);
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
  OrderCreate order{request.order_id, request.order_db_id, request.delivery_method_id,
                    [&]() -> Result<nlohmann::json> { return request.input; }, /*bulk=*/false};
  return create_for_order(CreateRun{services, database, client, login, token, *owner}, order);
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
                                                                             Database& database, std::string_view login,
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
      // Allegro's own suggestion is the input; it is asked for only when a
      // new command is to go (an open one needs none).
      auto suggestion = [&]() -> Result<nlohmann::json> {
        auto proposal = TRY(allegro_fetch_delivery_proposal(services, client, token, order.order_id));
        auto suggested = proposal.is_object() ? proposal.find("suggestedInput") : proposal.end();
        if (!proposal.is_object() || suggested == proposal.end() || !suggested->is_object())
          return fail(app_error_from_message(kNoSuggestedInput));
        return std::move(*suggested);
      };
      return create_for_order(CreateRun{services, database, client, login, token, *owner},
                              OrderCreate{order.order_id, order.order_db_id, std::nullopt, suggestion, /*bulk=*/true});
    }();
    if (shipped) {
      outcome.shipment_id = std::move(shipped->shipment_id);
    } else {
      outcome.error = bulk_failure_text(std::move(shipped).error());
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
