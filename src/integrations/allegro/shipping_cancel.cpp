// integrations/allegro/shipping_cancel.cpp
//
// Cancelling a shipment (a cancel command at Allegro, then the local row,
// then the fulfilment back to "NEW" once no active shipment is left) and
// the sent mark ("SENT" at Allegro, then the local order), and the waybill
// of a parcel sent outside Allegro's shipment management: see shipping.h.
// Both check first that orderDbId is the owner's Allegro order orderId, so
// nothing is sent for a row that is not the order named.
#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/shipment_management.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_steps.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"

namespace kx::allegro {
namespace {

using namespace shipping_detail;

// Paths and message templates of the cancel command, handed to both post_command and poll_command
// so that one table serves the sending and the waiting. The entries are positional: a reordered
// one would still compile, since they are all strings, but would show up as the wrong path or
// text. The number of {} slots differs between entries and has to stay as it is.
constexpr CommandTexts kCancelTexts{
    "/shipment-management/shipments/cancel-commands",
    "/shipment-management/shipments/cancel-commands",
    "Błąd anulowania: {}",
    "cancel-commands {} : {}",
    "Błąd statusu anulowania: {}",
    "status anulowania {} : {}",
    "Parsowanie statusu anulowania: {} | odpowiedź: {}",
    "Allegro odrzuciło anulowanie (paczka mogła zostać już odebrana): {}",
    "Przekroczono czas oczekiwania na anulowanie przesyłki",
};

}  // namespace

// Gives back the owner id only after the row has passed the checks, so callers can use it directly
// for their later local writes. The connection is held in a local, so the hold ends on return and
// callers can send their request without it.
Result<std::string> allegro_checked_order_owner(Database& database, std::string_view event, std::int64_t order_db_id,
                                                std::string_view order_id, bool refuse_archived) {
  auto owner = account_current_user_id(database);
  // The session is resolved before the connection is taken, so a missing sign-in is reported as
  // the session's own failure and not under the event name.
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  auto held = TRY(db_lock_connection(database, event));
  auto binding = TRY(shipments::order_binding_load(held.connection, *owner, order_db_id));
  // The lookup is keyed by owner and row id together, so a row that belongs to somebody else ends
  // here as not found.
  if (!binding)
    return fail(
        AppError::shipment("allegro.order.not_found", "order " + std::to_string(order_db_id) + " is not the owner's"));
  // Both parts must match, because an equal external id on another marketplace is still a
  // different order. A request for "A1" against a stored allegro row "B2" fails with "request
  // order=A1, stored order=allegro:B2".
  if (binding->marketplace != "allegro" || binding->external_order_id != order_id)
    return fail(AppError::shipment("allegro.order.order_mismatch", "request order=" + std::string(order_id) +
                                                                       ", stored order=" + binding->marketplace + ":" +
                                                                       binding->external_order_id));
  // Cancelling passes false here and marking as sent passes true, so a shipment of an archived
  // order can still be cancelled.
  if (refuse_archived && binding->archived())
    return fail(AppError::shipment("allegro.order.mark_sent_archived",
                                   "order " + std::to_string(order_db_id) + " is archived"));
  return std::move(*owner);
}

// Sends one PUT and turns its result into a step outcome without touching the database. The status
// goes out as given; in this file it is "NEW" after a cancel and "SENT" for the sent mark.
StepStatus allegro_set_fulfillment_status(const AllegroShippingServices& services, const HttpClient& client,
                                          std::string_view token, std::string_view checkout_form_id,
                                          std::string_view status) {
  json::ReplyWriter body;
  body.begin_object();
  json::json_map_entry_str(body, "status", status);
  body.end_object();
  auto request = request_for(services, "PUT",
                             "/order/checkout-forms/" + percent_encode_url_component(checkout_form_id) + "/fulfillment",
                             token, body.take());
  if (!request) return step_fail(std::move(request).error().detail);
  auto response = client.send(*request);
  // No answer does not prove that nothing changed: the request may have reached Allegro before the
  // connection was lost.
  if (!response)
    return step_fail(StepError::of(StepFailure::Unavailable,
                                   fill("Błąd zmiany statusu realizacji: {}", {response.error().display()})));
  // Only 200 to 299 counts as done: a 204 passes, while a 302 or a 409 fails with its status kept
  // beside the text for the caller.
  if (response->status < 200 || response->status > 299)
    return step_fail(StepError::of(StepFailure::Failed,
                                   fill("fulfillment {} : {}", {http_status_text(response->status), response->body}),
                                   response->status));
  return {};
}

// Works like the fulfilment call but with a POST, and stores nothing locally. There is no repeat
// here, so after Unavailable the caller cannot tell whether the waybill was registered.
StepStatus allegro_register_waybill(const AllegroShippingServices& services, const HttpClient& client,
                                    std::string_view token, std::string_view checkout_form_id,
                                    std::string_view carrier_id, std::string_view waybill) {
  json::ReplyWriter body;
  body.begin_object();
  json::json_map_entry_str(body, "carrierId", carrier_id);
  json::json_map_entry_str(body, "waybill", waybill);
  body.end_object();
  auto request = request_for(services, "POST",
                             "/order/checkout-forms/" + percent_encode_url_component(checkout_form_id) + "/shipments",
                             token, body.take());
  if (!request) return step_fail(std::move(request).error().detail);
  auto response = client.send(*request);
  if (!response)
    return step_fail(StepError::of(StepFailure::Unavailable,
                                   fill("Błąd rejestracji numeru nadania: {}", {response.error().display()})));
  if (response->status < 200 || response->status > 299)
    return step_fail(
        StepError::of(StepFailure::Failed,
                      fill("checkout-forms shipments {} : {}", {http_status_text(response->status), response->body}),
                      response->status));
  return {};
}

// Allegro goes first and the local row follows, so a shipment is marked cancelled locally only
// once Allegro has confirmed it.
Status allegro_cancel_shipment(const AllegroShippingServices& services, Database& database, std::string_view login,
                               std::string_view shipment_id, std::string_view order_id, std::int64_t order_db_id) {
  auto token = TRY(token_for(services, login));
  auto owner = TRY(
      allegro_checked_order_owner(database, "allegro.shipments.cancel.database_lock", order_db_id, order_id, false));
  auto client = TRY(integration_http_client());
  // The same id goes into the POST and into the polling, which is how the status read back is tied
  // to this cancel.
  auto command_id = TRY(new_uuid(services));
  nlohmann::json input = {{"shipmentId", std::string(shipment_id)}};
  auto posted = TRY(post_command(services, client, token, kCancelTexts, command_id, input));
  if (posted.outcome != PostOutcome::Accepted) return fail(app_error_from_message(posted.text));
  auto polled = TRY(poll_command(services, client, token, kCancelTexts, command_id));
  // A rejection and a wait that ran out both stop here, leaving the local row and the fulfilment
  // as they were.
  if (polled.outcome != PollOutcome::Succeeded) return fail(app_error_from_message(polled.text));

  // The lambda limits the hold to this one local step; without it the connection would stay held
  // during the fulfilment request below.
  auto local = [&]() -> Result<shipments::LocalCancel> {
    auto held = TRY(db_lock_connection(database, "allegro.shipments.cancel_local.database_lock"));
    return shipments::shipment_cancel_local(held.connection, owner, kWzaProvider, shipment_id, now_of(services.clock));
  }();
  if (!local) return fail(std::move(local).error());
  if (local->order_db_id != order_db_id)
    return fail(AppError::shipment(
        "allegro.shipment.cancel_order_mismatch",
        "request order=" + std::to_string(order_db_id) + ", shipment order=" + std::to_string(local->order_db_id)));
  // Another shipment of the order is still under way: its fulfilment stays.
  if (local->active_left > 0) return {};
  // Reached only with no active shipment left. The cancel is already stored by now, so the error
  // text says that the shipment was cancelled and only the status reset failed.
  if (auto reset = allegro_set_fulfillment_status(services, client, token, order_id, "NEW"); !reset)
    return fail(app_error_from_message("Przesyłka anulowana, ale nie udało się cofnąć statusu realizacji: " +
                                       reset.error().text));
  return {};
}

// The local order changes only after Allegro accepted "SENT", so a refused or unanswered request
// leaves it as it was.
Status allegro_mark_order_sent(const AllegroShippingServices& services, Database& database, std::string_view login,
                               std::string_view order_id, std::int64_t order_db_id) {
  auto token = TRY(token_for(services, login));
  auto owner = TRY(
      allegro_checked_order_owner(database, "allegro.shipments.mark_sent.database_lock", order_db_id, order_id, true));
  auto client = TRY(integration_http_client());
  if (auto sent = allegro_set_fulfillment_status(services, client, token, order_id, "SENT"); !sent)
    return fail(app_error_from_message(sent.error().text));
  // The hold from the owner check ended before the request went out, so the connection is taken
  // anew for the local write.
  auto held = TRY(db_lock_connection(database, "allegro.shipments.mark_sent.database_lock"));
  return shipments::order_mark_shipped(held.connection, owner, order_db_id);
}

}  // namespace kx::allegro
