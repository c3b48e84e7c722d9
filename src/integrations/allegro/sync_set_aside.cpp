// integrations/allegro/sync_set_aside.cpp
//
// See sync_set_aside.h.

#include "integrations/allegro/sync_set_aside.h"

#include <string>
#include <utility>

#include "db/database.h"
#include "domain/integration_state/allegro_set_aside.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/sync.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/log.h"

namespace kx::allegro {
namespace {

// Keeps the register of forms that could not be taken in and works through it again. A retry reads
// the account's list under one lock, then fetches, parses, maps and stores form by form; a form
// ends up stored and unlisted, dropped because it is gone, or listed again with its latest reason.
// Register access takes the database lock in short spells, so no lock taken here is held across a
// request. Register, storage and send failures, as well as statuses that do not concern the form
// itself, end the retry with an error.
constexpr std::string_view kSetAsideTarget = "allegro.orders.sync";

std::string set_aside_now_text(const AllegroSyncContext& context) {
  return format_rfc3339_utc(context.clock.now_utc());
}

StepStatus remove_set_aside(const AllegroSyncContext& context, std::string_view form_id) {
  auto locked = context.database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  if (auto removed =
          integration_state::allegro_set_aside_remove(locked.connection, context.owner, context.login, form_id);
      !removed) {
    return step_fail(std::move(removed).error().message);
  }
  return {};
}

}  // namespace

bool allegro_form_refused(long status) {
  // The three exceptions have other handling: 404 takes a form off the list, while 401 and 429
  // would hit the next form just as well. So 403 or 422 gives true, and 401, 404, 429 or 503 gives
  // false.
  return status >= 400 && status <= 499 && status != 401 && status != 404 && status != 429;
}

StepStatus allegro_set_aside_form(const AllegroSyncContext& context, std::string_view form_id,
                                  std::string_view reason) {
  // Logged before the lock is taken, so the reason is on record even when the register cannot be
  // written.
  app_log(
      "WARN", kSetAsideTarget,
      "form_set_aside login=" + context.login + " order=" + std::string(form_id) + " detail=" + std::string(reason));
  auto locked = context.database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  if (auto saved = integration_state::allegro_set_aside_save(locked.connection, context.owner, context.login, form_id,
                                                             reason, set_aside_now_text(context));
      !saved) {
    return step_fail(std::move(saved).error().message);
  }
  return {};
}

StepResult<SyncCounts> allegro_retry_set_aside(const AllegroSyncContext& context) {
  std::vector<integration_state::AllegroSetAsideForm> listed;
  {
    // This scope ends before the first request: the loop works on its own copy of the list, and
    // the functions it calls can take the lock themselves.
    auto locked = context.database.lock();
    if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
    auto loaded = integration_state::allegro_set_aside_load(locked.connection, context.owner, context.login);
    if (!loaded) return step_fail(std::move(loaded).error().message);
    listed = std::move(*loaded);
  }
  SyncCounts counts;
  for (const auto& entry : listed) {
    const std::string& form_id = entry.form_id;
    // Counted before the request, so gone and refused forms are included: three listed forms of
    // which one is gone, one refused and one stored give fetched 3 and saved 1. An early error
    // return discards both counts.
    ++counts.fetched;
    auto response = TRY(allegro_get(context, "/order/checkout-forms/" + percent_encode_url_component(form_id), {}));
    if (response.status == 404) {
      app_log("WARN", kSetAsideTarget, "order_gone login=" + context.login + " order=" + form_id + " (404, pomijam)");
      TRY_STATUS(remove_set_aside(context, form_id));
      continue;
    }
    const std::string fetch_failure =
        "Błąd pobierania zamówienia " + form_id + ": " + http_status_text(response.status);
    if (allegro_form_refused(response.status)) {
      TRY_STATUS(allegro_set_aside_form(context, form_id, fetch_failure));
      continue;
    }
    // What is left here is neither 2xx, 404 nor a refusal, for example 401, 429 or 503. The retry
    // stops and the form keeps its entry, as do those not yet reached.
    if (response.status < 200 || response.status > 299) {
      return step_fail(StepError::of(StepFailure::Failed, fetch_failure, static_cast<int>(response.status)));
    }
    auto form = json::from_bytes<OrderForm>(response.body);
    if (!form) {
      // An unreadable body renews the entry with the parser's message instead of ending the retry,
      // so the forms after it still get their turn.
      TRY_STATUS(allegro_set_aside_form(context, form_id, form.error()));
      continue;
    }
    auto order = allegro_prepare_checkout_form(context, *form);
    if (!order) {
      TRY_STATUS(allegro_set_aside_form(context, form_id, order.error().text));
      continue;
    }
    // Stored first, then taken off the list: killed in between, the next
    // run stores the same order again.
    TRY_STATUS(allegro_store_order(context.database, std::move(*order), context.clock));
    TRY_STATUS(remove_set_aside(context, form_id));
    ++counts.saved;
    app_log("INFO", kSetAsideTarget, "set_aside_stored login=" + context.login + " order=" + form_id);
  }
  return counts;
}

StepResult<std::vector<SetAsideOrder>> allegro_set_aside_list(const AllegroSyncContext& context) {
  auto locked = context.database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  auto loaded = integration_state::allegro_set_aside_load(locked.connection, context.owner, context.login);
  if (!loaded) return step_fail(std::move(loaded).error().message);
  std::vector<SetAsideOrder> orders;
  for (auto& entry : *loaded) orders.push_back({context.login, std::move(entry.form_id), std::move(entry.message)});
  return orders;
}

}  // namespace kx::allegro
