// integrations/allegro/sync.cpp
//
// See sync.h. Cursor states of one account:
//   NULL --window--> latest event id read before the window (or NULL)
//   id   --page----> last event id of the page (also skipped and 404 events)
//   id   --form failure--> id of the last event completed before it
//   id   --form set aside--> passes it like a stored one (the form is
//                            listed before the cursor is written)
//   id   --422-----> NULL, then the window again

#include "integrations/allegro/sync.h"

#include <set>

#include "db/database.h"
#include "db/readers.h"
#include "db/settings.h"
#include "domain/integration_state/allegro_accounts.h"
#include "domain/orders/order_sync_start.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/order_images.h"
#include "integrations/allegro/order_shipments.h"
#include "integrations/allegro/readers.h"
#include "integrations/allegro/records_events.h"
#include "integrations/allegro/sync_batch.h"
#include "integrations/allegro/sync_prefetch.h"
#include "integrations/allegro/sync_set_aside.h"
#include "integrations/allegro/tracking.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx::allegro {
namespace {

constexpr std::string_view kTarget = "allegro.orders.sync";

// Leaves out a multi-byte character that the cut would split.
std::string page_excerpt(std::string_view body) { return std::string(utf8_prefix(body, 200)); }

bool ok_status(long status) { return status >= 200 && status <= 299; }

// Sets the account's cursor under the lock; the failure's text is the
// statement's (or the broken lock's) message.
StepStatus store_cursor(Database& database, std::string_view login, std::string_view owner,
                        const std::optional<std::string>& cursor) {
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  if (auto saved = integration_state::allegro_event_cursor_save(locked.connection, owner, login, cursor); !saved) {
    return step_fail(std::move(saved).error().message);
  }
  return {};
}

// A cursor written on the way out of a failing road. Not written, the
// account keeps an older cursor: the next run reads those events again and
// stores the same orders once more, so nothing is lost; the road's own
// failure is what the run reports, this one is only logged.
void store_cursor_after_failure(const AllegroSyncContext& context, const std::string& cursor) {
  if (auto saved = store_cursor(context.database, context.login, context.owner, cursor); !saved) {
    app_log("WARN", kTarget, "cursor_not_saved login=" + context.login + " detail=" + saved.error().text);
  }
}

// The failed accounts for the log line: ["allegro:a", "allegro:b"].
std::string json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    json::append_json_string(out, texts[i]);
  }
  return out + "]";
}

}  // namespace

std::string allegro_window_time(WallTime time) {
  const auto millis = std::chrono::time_point_cast<std::chrono::milliseconds>(time);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
  std::string text = format_rfc3339_utc(seconds);  // "...:SS+00:00"
  text.resize(text.size() - 6);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>((millis - seconds).count()));
  return text + fraction + "Z";
}

StepResult<HttpResponse> allegro_get(const AllegroSyncContext& context, std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& query) {
  auto request = allegro_request("GET", allegro_url(context.endpoints.api_base, path, query), context.access_token,
                                 context.endpoints.client_identification);
  if (!request) return step_fail(StepError::from_app_error(request.error()));
  return allegro_send_with_retry(context.client, *request, context.clock);
}

StepResult<CheckoutFormsRead> allegro_fetch_checkout_forms(
    const AllegroSyncContext& context, const std::vector<std::pair<std::string, std::string>>& filter) {
  CheckoutFormsRead read;
  for (std::size_t offset = 0;; offset += kFormsPageSize) {
    auto query = filter;
    query.emplace_back("limit", std::to_string(kFormsPageSize));
    query.emplace_back("offset", std::to_string(offset));
    auto response = TRY(allegro_get(context, "/order/checkout-forms", query));
    if (!ok_status(response.status)) {
      return step_fail(StepError::of(
          StepFailure::Failed, "Błąd API allegro (GET /order/checkout-forms): " + http_status_text(response.status),
          static_cast<int>(response.status)));
    }
    auto page = json::from_text<CheckoutFormsRawPage>(response.body);
    if (!page) return step_fail("deserialize error: " + page.error() + " \n w JSON: " + page_excerpt(response.body));
    // Form by form: one that does not read costs only itself.
    for (std::size_t index = 0; index < page->checkout_forms.size(); ++index) {
      const std::string& text = page->checkout_forms[index].text;
      auto form = json::from_text<OrderForm>(text);
      if (form && !form->id.empty()) {
        read.forms.push_back(std::move(*form));
        continue;
      }
      auto id = json::from_text<CheckoutFormId>(text);
      const std::string message = form ? std::string("empty checkout form id") : form.error();
      if (id && !id->id.empty()) {
        read.unreadable.push_back({std::move(id->id), message});
      } else {
        ++read.without_id;
        app_log("WARN", kTarget,
                "form_without_id login=" + context.login + " position=" + std::to_string(offset + index) +
                    " detail=" + message);
      }
    }
    if (page->checkout_forms.size() < kFormsPageSize) return read;
  }
}

StepResult<orders::CanonicalOrder> allegro_prepare_checkout_form(const AllegroSyncContext& context,
                                                                 const OrderForm& form) {
  OrderLineImageMap images = allegro_resolve_order_line_images(context, form);
  auto parcels = allegro_fetch_order_shipments_or_skip(context, form);
  return allegro_canonical_order(form, images, context.login, context.owner, std::move(parcels),
                                 context.endpoints.offer_page_base);
}

StepResult<SyncCounts> allegro_sync_initial_window(const AllegroSyncContext& context) {
  const WallTime end = context.clock.now_utc();
  const WallTime start = end - std::chrono::seconds(kInitialWindowSeconds);

  // The newest event before the pages: whatever changes while they are read
  // comes after it and is met again by the event road.
  auto stats_response = TRY(allegro_get(context, "/order/event-stats", {}));
  if (!ok_status(stats_response.status)) {
    return step_fail(StepError::of(StepFailure::Failed,
                                   "Błąd /order/event-stats: " + http_status_text(stats_response.status),
                                   static_cast<int>(stats_response.status)));
  }
  auto stats = read_order_event_stats_bytes(stats_response.body);
  if (!stats) return step_fail(std::move(stats).error());
  std::optional<std::string> cursor;
  if (stats->latest_event) cursor = stats->latest_event->id;

  auto read = allegro_fetch_checkout_forms(context, {{"lineItems.boughtAt.gte", allegro_window_time(start)},
                                                     {"lineItems.boughtAt.lte", allegro_window_time(end)}});
  if (!read) return step_fail(std::move(read).error());
  SyncCounts counts;
  counts.fetched = static_cast<std::uint32_t>(read->forms.size() + read->unreadable.size()) + read->without_id;
  counts.without_id = read->without_id;
  // The window sets the cursor only at its end: a failure leaves it alone,
  // so the batches need no cursor of their own, and every form set aside is
  // listed before it.
  for (const auto& unreadable : read->unreadable) {
    TRY_STATUS(allegro_set_aside_form(context, unreadable.id, unreadable.message));
  }
  SaveBatch batch(context);
  for (const auto& form : read->forms) {
    auto order = allegro_prepare_checkout_form(context, form);
    if (!order) {
      if (auto listed = allegro_set_aside_form(context, form.id, order.error().text); !listed) {
        if (auto failed = batch.flush(counts.saved)) return step_fail(std::move(failed->error));
        return step_fail(std::move(listed).error());
      }
      continue;
    }
    batch.add(std::move(*order), std::string());
    if (batch.due()) {
      if (auto failed = batch.flush(counts.saved)) return step_fail(std::move(failed->error));
    }
  }
  if (auto failed = batch.flush(counts.saved)) return step_fail(std::move(failed->error));
  TRY_STATUS(store_cursor(context.database, context.login, context.owner, cursor));
  return counts;
}

StepResult<SyncCounts> allegro_sync_account_events(const AllegroSyncContext& context, std::string cursor) {
  SyncCounts counts;
  std::uint32_t skipped_404 = 0;
  for (;;) {
    auto response =
        TRY(allegro_get(context, "/order/events", {{"from", cursor}, {"limit", std::to_string(kEventPageSize)}}));
    if (!ok_status(response.status)) {
      const std::string status = http_status_text(response.status);
      const int code = static_cast<int>(response.status);
      app_log("ERROR", kTarget, "order_events_failed status=" + status + " body=" + response.body);
      if (code == 422) {
        return step_fail(StepError::of(StepFailure::CursorRejected,
                                       "event_cursor_rejected /order/events: " + status + " " + response.body, code));
      }
      return step_fail(StepError::of(StepFailure::Failed, "Blad /order/events: " + status + " " + response.body, code));
    }
    auto page = json::from_bytes<OrderEventsList>(response.body);
    if (!page) return step_fail(std::move(page).error());
    if (page->events.empty()) break;

    // Each form once per page, in the order of its first event.
    std::set<std::string> seen;
    std::vector<std::string> form_ids;
    for (const auto& event : page->events) {
      if (seen.insert(event.order.checkout_form.id).second) form_ids.push_back(event.order.checkout_form.id);
    }
    seen.clear();
    FormPrefetch prefetch(context, form_ids);
    SaveBatch batch(context);
    // Stores what waits. A failure ends the road with the cursor before the
    // first order not stored (a failed write only means the page is read
    // again); the failure is the batch's.
    auto flush = [&]() -> std::optional<StepError> {
      auto failed = batch.flush(counts.saved);
      if (!failed) return std::nullopt;
      store_cursor_after_failure(context, failed->cursor);
      return std::move(failed->error);
    };
    // A form failure: the orders before it are stored first, then the
    // cursor stays at the last event completed.
    auto fail_road = [&](StepError failure) -> StepResult<SyncCounts> {
      if (auto failed = flush()) return step_fail(std::move(*failed));
      store_cursor_after_failure(context, cursor);
      return step_fail(std::move(failure));
    };
    for (const auto& event : page->events) {
      const std::string& form_id = event.order.checkout_form.id;
      if (seen.insert(form_id).second) {
        ++counts.fetched;
        // Orders that have waited long enough are stored before waiting for
        // the network again.
        if (batch.due() && !prefetch.ready()) {
          if (auto failed = flush()) return step_fail(std::move(*failed));
        }
        auto form_response = prefetch.next();
        if (!form_response) return fail_road(std::move(form_response).error());
        if (form_response->status == 404) {
          ++skipped_404;
          app_log("WARN", kTarget, "order_gone login=" + context.login + " order=" + form_id + " (404, pomijam)");
        } else if (!ok_status(form_response->status) && !allegro_form_refused(form_response->status)) {
          return fail_road(
              StepError::of(StepFailure::Failed,
                            "Błąd pobierania zamówienia " + form_id + ": " + http_status_text(form_response->status),
                            static_cast<int>(form_response->status)));
        } else {
          // A form refused, unreadable or unmappable is listed before the
          // cursor can pass its event; the list is written at once, the
          // cursor only after the page (or before the next failure).
          std::optional<std::string> refusal;
          if (!ok_status(form_response->status)) {
            refusal = "Błąd pobierania zamówienia " + form_id + ": " + http_status_text(form_response->status);
          } else if (auto form = json::from_bytes<OrderForm>(form_response->body); !form) {
            refusal = std::move(form).error();
          } else if (auto order = allegro_prepare_checkout_form(context, *form); !order) {
            refusal = std::move(order).error().text;
          } else {
            batch.add(std::move(*order), cursor);
            if (batch.due()) {
              if (auto failed = flush()) return step_fail(std::move(*failed));
            }
          }
          if (refusal) {
            if (auto listed = allegro_set_aside_form(context, form_id, *refusal); !listed) {
              return fail_road(std::move(listed).error());
            }
          }
        }
      }
      cursor = event.id;
    }
    if (auto failed = flush()) return step_fail(std::move(*failed));
    TRY_STATUS(store_cursor(context.database, context.login, context.owner, cursor));
    if (page->events.size() < kEventPageSize) break;
  }
  if (skipped_404 > 0) {
    app_log("WARN", kTarget,
            "done login=" + context.login + " saved=" + std::to_string(counts.saved) +
                " skipped_404=" + std::to_string(skipped_404));
  }
  return counts;
}

void write_allegro_sync_result_json(const AllegroSyncResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_entry_u64(out, "accountsSynced", result.accounts_synced);
  json::json_entry_u64(out, "totalFetched", result.total_fetched);
  json::json_entry_u64(out, "totalSaved", result.total_saved);
  json::json_entry_str_list(out, "failedPlatforms", result.failed_platforms);
  orders::write_set_aside_orders(out, "setAside", result.set_aside);
  json::json_entry_u64(out, "formsWithoutId", result.forms_without_id);
  out.end_object();
}

Result<AllegroSyncResult> allegro_sync_orders(Database& database, const AllegroSyncServices& services,
                                              std::optional<std::string> account) {
  Clock& clock = clock_or_system(services.clock);
  app_log("INFO", kTarget, "start");
  const HttpClient client = allegro_http_client();

  app_log("INFO", kTarget, "hydrate_integrations");
  // A failed token refresh fails the run here.
  const auto start =
      TRY(orders::order_sync_start(database, services.hydrate_tokens, account,
                                   {kTarget, orders::TokenRefresh::Required, orders::FilterTrim::Ascii}));
  const std::string& owner = start.owner;
  const std::optional<std::string>& filter = start.filter;
  app_log("INFO", kTarget, "owner_loaded owner_len=" + std::to_string(owner.size()));

  std::vector<AllegroSyncAccountRow> accounts;
  {
    auto locked = TRY(db_lock_connection(database, "allegro.orders.sync.database_lock"));
    accounts = TRY(integration_state::allegro_sync_accounts_load(locked.connection, owner, filter));
  }
  const std::string filter_text = filter.value_or("all");
  app_log("INFO", kTarget, "accounts_to_sync=" + std::to_string(accounts.size()) + " account_filter=" + filter_text);
  if (accounts.empty()) {
    return fail(AppError::order_sync("allegro.orders.sync.no_accounts",
                                     "no Allegro accounts available for order sync; account_filter=" + filter_text));
  }

  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(clock.now_utc().time_since_epoch()).count();
  const std::int64_t now = since_epoch < 0 ? 0 : since_epoch;
  AllegroSyncResult result;
  std::optional<AppError> first_failure;

  for (const auto& row : accounts) {
    app_log("INFO", kTarget,
            "account_start login=" + row.login + " has_cursor=" + (row.last_event_id ? "true" : "false") +
                " expires_in_s=" + std::to_string(row.expires_at - now));
    std::string token = row.access_token;
    // An empty stored token (one that did not open) is as good as expired.
    if (row.expires_at < now + 60 || token.empty()) {
      app_log("WARN", kTarget, "token_refresh_needed login=" + row.login);
      auto fresh = allegro_account_token(services.token_source, row.login);
      if (!fresh) {
        app_log("ERROR", kTarget, "token_failed login=" + row.login + " detail=" + fresh.error().text);
        AppError error = app_error_from_step(std::move(fresh).error());
        if (error.key == AppErrorKey::ServerUnavailable || error.key == AppErrorKey::ServerGeneric) return fail(error);
        result.failed_platforms.push_back("allegro:" + row.login);
        if (!first_failure) first_failure = std::move(error);
        continue;
      }
      token = std::move(*fresh);
    }
    OrderLineImageMap known_images;
    AllegroSyncContext context{client, token, row.login, owner, database, services.endpoints, clock, &known_images};

    // The backfill and the tracking refresh follow the main pass, except on
    // the road of a rejected cursor, which ends with the window.
    // The forms set aside by earlier runs are tried first.
    auto retried = allegro_retry_set_aside(context);
    StepResult<SyncCounts> outcome = step_fail(StepError{});
    bool follow_up = true;
    if (!retried) {
      outcome = step_fail(std::move(retried).error());
      follow_up = false;
    } else if (row.last_event_id) {
      outcome = allegro_sync_account_events(context, *row.last_event_id);
      if (!outcome && outcome.error().is(StepFailure::CursorRejected)) {
        follow_up = false;
        app_log("WARN", kTarget, "reset_cursor_and_full_sync login=" + row.login + " detail=" + outcome.error().text);
        if (auto reset = store_cursor(database, row.login, owner, std::nullopt); !reset) {
          outcome = step_fail(std::move(reset).error());
        } else {
          outcome = allegro_sync_initial_window(context);
        }
      }
    } else {
      outcome = allegro_sync_initial_window(context);
    }
    if (outcome && follow_up) {
      if (auto backfill = allegro_shipments_backfill(context); !backfill) {
        outcome = step_fail(std::move(backfill).error());
      } else {
        outcome->fetched += backfill->fetched;
        outcome->saved += backfill->saved;
        outcome->without_id += backfill->without_id;
        allegro_refresh_tracking(context);
      }
    }
    if (outcome && retried) {
      outcome->fetched += retried->fetched;
      outcome->saved += retried->saved;
    }
    // What is still set aside, whatever became of the account: the seller
    // sees it until the form reads.
    if (auto listed = allegro_set_aside_list(context); listed) {
      for (auto& order : *listed) result.set_aside.push_back(std::move(order));
    } else {
      app_log("WARN", kTarget, "set_aside_not_listed login=" + row.login + " detail=" + listed.error().text);
    }

    if (outcome) {
      app_log("INFO", kTarget,
              "account_done login=" + row.login + " fetched=" + std::to_string(outcome->fetched) +
                  " saved=" + std::to_string(outcome->saved));
      result.total_fetched += outcome->fetched;
      result.total_saved += outcome->saved;
      result.forms_without_id += outcome->without_id;
      ++result.accounts_synced;
    } else {
      app_log("ERROR", kTarget, "account_failed login=" + row.login + " detail=" + outcome.error().text);
      result.failed_platforms.push_back("allegro:" + row.login);
      if (!first_failure) {
        first_failure = AppError::order_sync("allegro.orders.sync", outcome.error().text);
      }
    }
  }

  app_log("INFO", kTarget,
          "done accounts_synced=" + std::to_string(result.accounts_synced) +
              " total_fetched=" + std::to_string(result.total_fetched) +
              " total_saved=" + std::to_string(result.total_saved) + " failed=" + json_list(result.failed_platforms));
  if (result.accounts_synced > 0) return result;
  if (first_failure) return fail(std::move(*first_failure));
  return fail(
      AppError::order_sync("allegro.orders.sync.no_success", "Allegro order sync finished without any synced account"));
}

}  // namespace kx::allegro
