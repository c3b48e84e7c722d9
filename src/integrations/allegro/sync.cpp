// integrations/allegro/sync.cpp
//
// See sync.h. Cursor states of one account:
//   NULL --window--> latest event id read before the window (or NULL)
//   id   --page----> last event id of the page (also skipped and 404 events)
//   id   --form failure--> id of the last event completed before it
//   id   --422-----> NULL, then the window again

#include "integrations/allegro/sync.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "db/database.h"
#include "db/readers.h"
#include "db/settings.h"
#include "db/statement.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/order_images.h"
#include "integrations/allegro/order_shipments.h"
#include "integrations/allegro/readers.h"
#include "integrations/allegro/records_events.h"
#include "integrations/allegro/tracking.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx::allegro {
namespace {

constexpr std::string_view kTarget = "allegro.orders.sync";

// Leaves out a multi-byte character that the cut would split.
std::string page_excerpt(std::string_view body) { return std::string(utf8_prefix(body, 200)); }

std::expected<HttpResponse, std::string> send_get(const AllegroSyncContext& context, std::string path,
                                                  const std::vector<std::pair<std::string, std::string>>& query) {
  auto request = allegro_request("GET", allegro_url(context.endpoints.api_base, path, query), context.access_token,
                                 context.endpoints.client_identification);
  if (!request) return std::unexpected(request.error().display());
  return allegro_send_with_retry(context.client, *request, context.clock);
}

bool ok_status(long status) { return status >= 200 && status <= 299; }

// The checkout forms of one event page, fetched one after another on a
// thread of their own and at most kFormPrefetchDepth ahead of the caller:
// forms travel while earlier ones are read and stored (the database lock is
// never taken here). Replies come out in the order of `ids`. Destroying it
// stops the fetching after the request under way; the replies fetched
// ahead are dropped (plain reads, met again by the next run).
//
// The caller that finds no reply yet spins for a moment before it sleeps:
// a reply is usually a fraction of a millisecond away, and a thread put to
// sleep and woken again for each form slowed the whole exchange by half.
class FormPrefetch {
 public:
  using Reply = std::expected<HttpResponse, std::string>;

  FormPrefetch(const AllegroSyncContext& context, std::vector<std::string> ids)
      : context_(context), ids_(std::move(ids)), worker_([this] { run(); }) {}
  ~FormPrefetch() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
    worker_.join();
  }
  FormPrefetch(const FormPrefetch&) = delete;
  FormPrefetch& operator=(const FormPrefetch&) = delete;

  // Whether the reply for the next id is here (next() would not wait).
  bool ready() {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
  }

  // The reply for the next id (called once per id, in order).
  Reply next() {
    std::unique_lock lock(mutex_);
    const auto spin_until = std::chrono::steady_clock::now() + kSpinFor;
    while (ready_.empty() && std::chrono::steady_clock::now() < spin_until) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    arrived_.wait(lock, [this] { return !ready_.empty(); });
    Reply reply = std::move(ready_.front());
    ready_.pop_front();
    if (ready_.size() + 1 == kFormPrefetchDepth) room_.notify_one();
    return reply;
  }

 private:
  static constexpr std::chrono::microseconds kSpinFor{2000};

  void run() {
    for (std::size_t index = 0; index < ids_.size(); ++index) {
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return stopped_ || ready_.size() < kFormPrefetchDepth; });
        if (stopped_) return;
      }
      // The id comes from Allegro but goes into the path sent with the
      // seller's token: escaped so it can only name one form.
      Reply reply = send_get(context_, "/order/checkout-forms/" + percent_encode_url_component(ids_[index]), {});
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(reply));
      }
      arrived_.notify_one();
    }
  }

  const AllegroSyncContext& context_;
  const std::vector<std::string> ids_;
  std::mutex mutex_;
  std::condition_variable arrived_;  // the caller waits for replies
  std::condition_variable room_;     // the fetching waits for room
  std::deque<Reply> ready_;
  bool stopped_ = false;
  std::thread worker_;  // last: starts once the rest is built
};

// Orders mapped and waiting for their commit, each with the cursor that
// was reached before its event: what the account's cursor may say when
// that order is the first one not stored.
class SaveBatch {
 public:
  explicit SaveBatch(const AllegroSyncContext& context) : context_(context) {}

  void add(orders::CanonicalOrder order, const std::string& cursor_before) {
    if (orders_.empty()) first_added_ = context_.clock.now_monotonic();
    orders_.push_back(std::move(order));
    cursors_.push_back(cursor_before);
  }
  // Time to store: the batch is full, or its first order has waited long
  // enough that the seller should see it.
  bool due() const {
    if (orders_.empty()) return false;
    return orders_.size() >= kSaveBatchSize || context_.clock.now_monotonic() - first_added_ >= kSaveBatchDelay;
  }

  // Stores what waits, adding the stored orders to `saved`. On a failure
  // its text, with the cursor of the first order not stored.
  std::optional<std::pair<std::string, std::string>> flush(std::uint32_t& saved) {
    if (orders_.empty()) return std::nullopt;
    auto stored = allegro_save_orders(context_.database, std::move(orders_), context_.clock);
    saved += static_cast<std::uint32_t>(stored.saved);
    std::optional<std::pair<std::string, std::string>> failure;
    if (stored.failure) {
      // The run stops at the failing order, so one at least is not stored.
      const std::size_t first_not_stored = std::min(stored.saved, cursors_.size() - 1);
      failure.emplace(std::move(*stored.failure), cursors_[first_not_stored]);
    }
    orders_.clear();
    cursors_.clear();
    return failure;
  }

 private:
  const AllegroSyncContext& context_;
  std::vector<orders::CanonicalOrder> orders_;
  std::vector<std::string> cursors_;
  MonoTime first_added_{};
};

std::string json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += nlohmann::json(texts[i]).dump();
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

TextResult allegro_update_event_cursor(Database& database, std::string_view login, std::string_view owner,
                                       const std::optional<std::string>& cursor) {
  auto locked = database.lock();
  if (locked.poisoned()) return std::unexpected(std::string(kPoisonedLockText));
  // Only the Allegro row: another platform's account may share the login.
  auto changed = db_execute(locked.connection,
                            "UPDATE integrations SET last_event_id = ?1 WHERE login = ?2 AND owner = ?3 AND "
                            "platform = 'allegro'",
                            cursor, login, owner);
  if (!changed) return std::unexpected(changed.error().message);
  return {};
}

std::expected<std::vector<OrderForm>, std::string> allegro_fetch_checkout_forms(
    const AllegroSyncContext& context, const std::vector<std::pair<std::string, std::string>>& filter) {
  std::vector<OrderForm> forms;
  for (std::size_t offset = 0;; offset += kFormsPageSize) {
    auto query = filter;
    query.emplace_back("limit", std::to_string(kFormsPageSize));
    query.emplace_back("offset", std::to_string(offset));
    auto response = send_get(context, "/order/checkout-forms", query);
    if (!response) return std::unexpected(std::move(response).error());
    if (!ok_status(response->status)) {
      return std::unexpected("Błąd API allegro (GET /order/checkout-forms): " + http_status_text(response->status));
    }
    auto page = json::from_text<CheckoutFormsPage>(response->body);
    if (!page) return std::unexpected("deserialize error: " + page.error() + " \n w JSON: " + page_excerpt(response->body));
    const std::size_t count = page->checkout_forms.size();
    for (auto& form : page->checkout_forms) forms.push_back(std::move(form));
    if (count < kFormsPageSize) return forms;
  }
}

std::expected<orders::CanonicalOrder, std::string> allegro_prepare_checkout_form(const AllegroSyncContext& context,
                                                                                 const OrderForm& form) {
  OrderLineImageMap images = allegro_resolve_order_line_images(context, form);
  auto parcels = allegro_fetch_order_shipments_or_skip(context, form);
  return allegro_canonical_order(form, images, context.login, context.owner, std::move(parcels),
                                 context.endpoints.offer_page_base);
}

std::expected<SyncCounts, std::string> allegro_sync_initial_window(const AllegroSyncContext& context) {
  const WallTime end = context.clock.now_utc();
  const WallTime start = end - std::chrono::seconds(kInitialWindowSeconds);

  // The newest event before the pages: whatever changes while they are read
  // comes after it and is met again by the event road.
  auto stats_response = send_get(context, "/order/event-stats", {});
  if (!stats_response) return std::unexpected(std::move(stats_response).error());
  if (!ok_status(stats_response->status)) {
    return std::unexpected("Błąd /order/event-stats: " + http_status_text(stats_response->status));
  }
  auto stats = read_order_event_stats_bytes(stats_response->body);
  if (!stats) return std::unexpected(std::move(stats).error());
  std::optional<std::string> cursor;
  if (stats->latest_event) cursor = stats->latest_event->id;

  auto forms = allegro_fetch_checkout_forms(
      context, {{"lineItems.boughtAt.gte", allegro_window_time(start)}, {"lineItems.boughtAt.lte", allegro_window_time(end)}});
  if (!forms) return std::unexpected(std::move(forms).error());
  SyncCounts counts;
  counts.fetched = static_cast<std::uint32_t>(forms->size());
  // The window sets the cursor only at its end: a failure leaves it alone,
  // so the batches need no cursor of their own.
  SaveBatch batch(context);
  for (const auto& form : *forms) {
    auto order = allegro_prepare_checkout_form(context, form);
    if (!order) {
      if (auto failed = batch.flush(counts.saved)) return std::unexpected(std::move(failed->first));
      return std::unexpected(std::move(order).error());
    }
    batch.add(std::move(*order), std::string());
    if (batch.due()) {
      if (auto failed = batch.flush(counts.saved)) return std::unexpected(std::move(failed->first));
    }
  }
  if (auto failed = batch.flush(counts.saved)) return std::unexpected(std::move(failed->first));
  if (auto updated = allegro_update_event_cursor(context.database, context.login, context.owner, cursor); !updated) {
    return std::unexpected(updated.error());
  }
  return counts;
}

std::expected<SyncCounts, std::string> allegro_sync_account_events(const AllegroSyncContext& context,
                                                                   std::string cursor) {
  SyncCounts counts;
  std::uint32_t skipped_404 = 0;
  for (;;) {
    auto response = send_get(context, "/order/events", {{"from", cursor}, {"limit", std::to_string(kEventPageSize)}});
    if (!response) return std::unexpected(std::move(response).error());
    if (!ok_status(response->status)) {
      const std::string status = http_status_text(response->status);
      app_log("ERROR", kTarget, "order_events_failed status=" + status + " body=" + response->body);
      if (response->status == 422) {
        return std::unexpected("event_cursor_rejected /order/events: " + status + " " + response->body);
      }
      return std::unexpected("Blad /order/events: " + status + " " + response->body);
    }
    auto page = json::from_bytes<OrderEventsList>(response->body);
    if (!page) return std::unexpected(std::move(page).error());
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
    // again); the text is the failure's.
    auto flush = [&]() -> std::optional<std::string> {
      auto failed = batch.flush(counts.saved);
      if (!failed) return std::nullopt;
      (void)allegro_update_event_cursor(context.database, context.login, context.owner, failed->second);
      return std::move(failed->first);
    };
    // A form failure: the orders before it are stored first, then the
    // cursor stays at the last event completed.
    auto fail_road = [&](std::string failure) -> std::expected<SyncCounts, std::string> {
      if (auto failed = flush()) return std::unexpected(std::move(*failed));
      (void)allegro_update_event_cursor(context.database, context.login, context.owner, cursor);
      return std::unexpected(std::move(failure));
    };
    for (const auto& event : page->events) {
      const std::string& form_id = event.order.checkout_form.id;
      if (seen.insert(form_id).second) {
        ++counts.fetched;
        // Orders that have waited long enough are stored before waiting for
        // the network again.
        if (batch.due() && !prefetch.ready()) {
          if (auto failed = flush()) return std::unexpected(std::move(*failed));
        }
        auto form_response = prefetch.next();
        if (!form_response) return fail_road(form_response.error());
        if (form_response->status == 404) {
          ++skipped_404;
          app_log("WARN", kTarget, "order_gone login=" + context.login + " order=" + form_id + " (404, pomijam)");
        } else if (!ok_status(form_response->status)) {
          return fail_road("Błąd pobierania zamówienia " + form_id + ": " + http_status_text(form_response->status));
        } else {
          auto form = json::from_bytes<OrderForm>(form_response->body);
          if (!form) return fail_road(form.error());
          auto order = allegro_prepare_checkout_form(context, *form);
          if (!order) return fail_road(order.error());
          batch.add(std::move(*order), cursor);
          if (batch.due()) {
            if (auto failed = flush()) return std::unexpected(std::move(*failed));
          }
        }
      }
      cursor = event.id;
    }
    if (auto failed = flush()) return std::unexpected(std::move(*failed));
    if (auto updated = allegro_update_event_cursor(context.database, context.login, context.owner, cursor); !updated) {
      return std::unexpected(updated.error());
    }
    if (page->events.size() < kEventPageSize) break;
  }
  if (skipped_404 > 0) {
    app_log("WARN", kTarget,
            "done login=" + context.login + " saved=" + std::to_string(counts.saved) +
                " skipped_404=" + std::to_string(skipped_404));
  }
  return counts;
}

nlohmann::ordered_json AllegroSyncResult::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["accountsSynced"] = accounts_synced;
  out["totalFetched"] = total_fetched;
  out["totalSaved"] = total_saved;
  out["failedPlatforms"] = failed_platforms;
  return out;
}

Result<AllegroSyncResult> allegro_sync_orders(Database& database, const AllegroSyncServices& services,
                                              std::optional<std::string> account) {
  Clock& clock = services.clock ? *services.clock : system_clock_source();
  app_log("INFO", kTarget, "start");
  const HttpClient client = allegro_http_client();

  app_log("INFO", kTarget, "hydrate_integrations");
  if (services.hydrate_tokens) {
    if (auto hydrated = services.hydrate_tokens(); !hydrated) return fail(app_error_from_ui_code(hydrated.error()));
  }
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_ui_code(owner.error()));
  app_log("INFO", kTarget, "owner_loaded owner_len=" + std::to_string(owner->size()));

  std::optional<std::string> filter;
  if (account && !ascii_trim(*account).empty()) filter = std::string(ascii_trim(*account));

  std::vector<AllegroSyncAccountRow> accounts;
  {
    auto locked = database.lock();
    if (locked.poisoned()) return fail(app_error_from_poisoned_lock("allegro.orders.sync.database_lock", std::move(locked.guard)));
    auto statement = Statement::prepare(
        locked.connection,
        "SELECT login, access_token, expires_at, last_event_id FROM integrations WHERE owner = ?1 AND "
        "platform = 'allegro' AND COALESCE(collect_orders, 1) = 1 AND (?2 IS NULL OR login = ?2 OR "
        "display_name = ?2 OR integration_id = ?2)");
    if (!statement) return fail(app_error_from_ui_code(statement.error().message));
    if (auto bound = statement->bind_all(*owner, filter); !bound) {
      return fail(app_error_new(AppErrorKey::Database, "allegro.orders.query_accounts", bound.error().message));
    }
    auto rows = db_read_allegro_sync_accounts(*statement);
    if (!rows) {
      const bool read_failure = rows.error().kind != SqliteError::Kind::Failure;
      return fail(app_error_new(AppErrorKey::Database,
                                read_failure ? "allegro.orders.read_account" : "allegro.orders.query_accounts",
                                rows.error().message));
    }
    accounts = std::move(*rows);
  }
  const std::string filter_text = filter.value_or("all");
  app_log("INFO", kTarget, "accounts_to_sync=" + std::to_string(accounts.size()) + " account_filter=" + filter_text);
  if (accounts.empty()) {
    return fail(app_error_new(AppErrorKey::OrderSync, "allegro.orders.sync.no_accounts",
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
        app_log("ERROR", kTarget, "token_failed login=" + row.login + " detail=" + fresh.error());
        AppError error = app_error_from_ui_code(fresh.error());
        if (error.key == AppErrorKey::ServerUnavailable || error.key == AppErrorKey::ServerGeneric) return fail(error);
        result.failed_platforms.push_back("allegro:" + row.login);
        if (!first_failure) first_failure = std::move(error);
        continue;
      }
      token = std::move(*fresh);
    }
    OrderLineImageMap known_images;
    AllegroSyncContext context{client, token, row.login, *owner, database, services.endpoints, clock, &known_images};

    // The backfill and the tracking refresh follow the main pass, except on
    // the road of a rejected cursor, which ends with the window.
    std::expected<SyncCounts, std::string> outcome = std::unexpected(std::string());
    bool follow_up = true;
    if (row.last_event_id) {
      outcome = allegro_sync_account_events(context, *row.last_event_id);
      if (!outcome && outcome.error().find("event_cursor_rejected") != std::string::npos) {
        follow_up = false;
        app_log("WARN", kTarget, "reset_cursor_and_full_sync login=" + row.login + " detail=" + outcome.error());
        if (auto reset = allegro_update_event_cursor(database, row.login, *owner, std::nullopt); !reset) {
          outcome = std::unexpected(reset.error());
        } else {
          outcome = allegro_sync_initial_window(context);
        }
      }
    } else {
      outcome = allegro_sync_initial_window(context);
    }
    if (outcome && follow_up) {
      if (auto backfill = allegro_shipments_backfill(context); !backfill) {
        outcome = std::unexpected(std::move(backfill).error());
      } else {
        outcome->fetched += backfill->fetched;
        outcome->saved += backfill->saved;
        allegro_refresh_tracking(context);
      }
    }

    if (outcome) {
      app_log("INFO", kTarget,
              "account_done login=" + row.login + " fetched=" + std::to_string(outcome->fetched) +
                  " saved=" + std::to_string(outcome->saved));
      result.total_fetched += outcome->fetched;
      result.total_saved += outcome->saved;
      ++result.accounts_synced;
    } else {
      app_log("ERROR", kTarget, "account_failed login=" + row.login + " detail=" + outcome.error());
      result.failed_platforms.push_back("allegro:" + row.login);
      if (!first_failure) first_failure = app_error_new(AppErrorKey::OrderSync, "allegro.orders.sync", outcome.error());
    }
  }

  app_log("INFO", kTarget,
          "done accounts_synced=" + std::to_string(result.accounts_synced) +
              " total_fetched=" + std::to_string(result.total_fetched) +
              " total_saved=" + std::to_string(result.total_saved) + " failed=" + json_list(result.failed_platforms));
  if (result.accounts_synced > 0) return result;
  if (first_failure) return fail(std::move(*first_failure));
  return fail(app_error_new(AppErrorKey::OrderSync, "allegro.orders.sync.no_success",
                            "Allegro order sync finished without any synced account"));
}

}  // namespace kx::allegro
