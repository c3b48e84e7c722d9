// integrations/erli/sync.cpp
//
// See sync.h. Pages of one account:
//   position = window start --page of 200+, new last cursor--> next page
//            --empty page, page without a cursor, cursor unchanged,
//              page of fewer than 200-------------------------> account done
//            --101st page-------------------------------------> run fails

#include "integrations/erli/sync.h"

#include <algorithm>
#include <future>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/integration_state/erli_order_sync.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/orders/image_cache.h"
#include "domain/orders/order_repository.h"
#include "domain/orders/order_sync_start.h"
#include "integrations/erli/images.h"
#include "integrations/erli/order_adapter.h"
#include "integrations/erli/order_readers.h"
#include "server/account/token_lookup.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/datetime.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kx::erli {
namespace {

constexpr std::string_view kSyncTarget = "erli.orders.sync";

struct AccountRun {
  const ErliServices& services;
  const HttpClient& client;
  Database& database;
  Clock& clock;
  const std::string& owner;
  const std::string& login;
  std::string key;
  ErliOrderSyncResult& result;
  // The oldest change of an order set aside in this run.
  std::optional<WallTime> oldest_set_aside;
  // The change of the last order of the last page stored: pages come in
  // ascending order of change, so every order changed before it is stored.
  std::optional<WallTime> stored_up_to;
};

ErliRequestFailures search_failures() {
  ErliRequestFailures failures;
  failures.operation_label = "POST /orders/_search";
  failures.on_send = [](const HttpError& error) {
    return app_error_from_http(AppErrorKey::OrderSync, "erli.orders.request", error);
  };
  failures.on_status = [](long status, std::string_view body) {
    std::string detail = "status=" + std::to_string(status) + " body=" + std::string(body);
    if (status == 401 || status == 403) return app_error_order_sync_warn("erli.orders.http_status", std::move(detail));
    return AppError::order_sync("erli.orders.http_status", std::move(detail));
  };
  failures.on_parse = [](std::string_view parse_error, std::string_view) {
    return AppError::order_sync("erli.orders.parse_page", std::string(parse_error));
  };
  return failures;
}

nlohmann::json search_body(std::string_view position) {
  return {
      {"pagination", {{"sortField", "updated"}, {"order", "ASC"}, {"limit", kOrdersPageSize}, {"after", position}}}};
}

// The page's order list: the array itself, or the first of "items",
// "orders", "results", "data", "hits" that holds one; else nothing.
nlohmann::json* order_list(nlohmann::json& body) {
  if (body.is_array()) return &body;
  if (!body.is_object()) return nullptr;
  for (const char* name : {"items", "orders", "results", "data", "hits"}) {
    auto found = body.find(name);
    if (found != body.end() && found->is_array()) return &*found;
  }
  return nullptr;
}

std::optional<WallTime> time_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  json::DateTime at;
  if (json::parse_rfc3339(*text, at) != nullptr) return std::nullopt;
  return at;
}

void set_aside(AccountRun& run, const ErliOrder& order, std::string reason) {
  app_log("WARN", kSyncTarget, "order_set_aside login=" + run.login + " order_id=" + order.id + " detail=" + reason);
  run.result.set_aside.push_back({run.login, order.id, std::move(reason)});
  // Without a time of its own the order is as old as the window start.
  std::optional<WallTime> changed = time_of(order.updated ? order.updated : order.created);
  if (!changed) changed = run.clock.now_utc() - kLookBackFirst;
  if (!run.oldest_set_aside || *changed < *run.oldest_set_aside) run.oldest_set_aside = changed;
}

// The product document's picture; none on any failure (the key is then
// cached without one).
std::optional<std::string> product_picture(const AccountRun& run, std::string_view key) {
  HttpRequest request;
  request.url = run.services.api_base + "/products/" + erli_path_segment(key);
  auto headers = erli_command_headers(run.key);
  if (!headers) return std::nullopt;
  request.headers = std::move(*headers);
  auto response = run.client.send(request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return erli_pick_image_url(body);
}

// The pictures of a page's lines: the lines' own, then the local offers',
// then the fresh cache entries, then a product request for every key still
// open (one at a time, each answer cached).
ErliImageMap page_pictures(AccountRun& run, const std::vector<ErliOrder>& page) {
  ErliImageMap images;
  std::set<std::string, std::less<>> settled;
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> seen;
  for (const auto& order : page) {
    if (!order.items) continue;
    for (const auto& item : *order.items) {
      auto key = erli_item_key(item);
      if (key && seen.insert(*key).second) keys.push_back(std::move(*key));
    }
  }
  for (const auto& order : page) {
    if (!order.items) continue;
    ErliImageMap own;
    for (const auto& item : *order.items) {
      auto key = erli_item_key(item);
      if (!key || own.contains(*key)) continue;
      nlohmann::json rest(nlohmann::json::value_t::object);
      for (const auto& [name, value] : item.other) rest[name] = value;
      if (auto url = erli_pick_image_url(rest)) own.emplace(std::move(*key), std::move(*url));
    }
    for (auto& [key, url] : own) {
      settled.insert(key);
      images.insert_or_assign(key, std::move(url));
    }
  }
  {
    auto locked = run.database.lock();
    if (!locked.poisoned()) {
      const WallTime now = run.clock.now_utc();
      // One commit for the page's cache writes; without it each would be one.
      auto transaction = Transaction::begin(locked.connection);
      for (const auto& [key, url] : images) orders::offer_image_cache_put(locked.connection, run.owner, key, url, now);
      for (auto& [key, url] : orders::offer_primary_images_lookup(locked.connection, run.owner, keys)) {
        images.try_emplace(key, std::move(url));
        settled.insert(key);
      }
      std::vector<std::string> open;
      for (const auto& key : keys)
        if (!settled.contains(key)) open.push_back(key);
      if (!open.empty()) {
        for (auto& [key, url] : orders::offer_image_cache_get_fresh(locked.connection, run.owner, open, now)) {
          if (url) images.try_emplace(key, std::move(*url));
          settled.insert(key);
        }
      }
      if (transaction) (void)transaction->commit();
    }
  }
  for (const auto& key : keys) {
    if (settled.contains(key)) continue;
    std::optional<std::string> url = product_picture(run, key);
    {
      auto locked = run.database.lock();
      if (!locked.poisoned())
        orders::offer_image_cache_put(locked.connection, run.owner, key, url, run.clock.now_utc());
    }
    if (url) images.insert_or_assign(key, std::move(*url));
  }
  return images;
}

// Stores the page's mapped orders under one commit. An order the register
// refuses as invalid is set aside and the ones after it tried again (mapped
// anew: the batch took the first mapping over); any other failure ends the
// run.
Status store_page(AccountRun& run, std::vector<orders::CanonicalOrder> mapped,
                  const std::vector<const ErliOrder*>& sources, const ErliImageMap& images) {
  std::size_t start = 0;
  while (start < sources.size()) {
    orders::OrderBatchOutcome outcome;
    {
      auto locked = TRY(db_lock_connection(run.database, "erli.orders.database_lock"));
      outcome = orders::order_repository_upsert_batch(locked.connection, std::move(mapped), run.clock.now_utc());
    }
    run.result.saved += outcome.saved;
    if (!outcome.failure) return {};
    if (outcome.failure->key != AppErrorKey::InvalidOrderData) return fail(std::move(*outcome.failure));
    set_aside(run, *sources[start + outcome.saved], outcome.failure->detail);
    start += outcome.saved + 1;
    mapped.clear();
    for (std::size_t i = start; i < sources.size(); ++i)
      mapped.push_back(
          TRY(erli_order_to_canonical(*sources[i], run.owner, run.login, images, run.services.site_url, run.clock)));
  }
  return {};
}

}  // namespace

namespace {

// One search page from `position`.
Result<ErliReply> search_page(const AccountRun& run, const ErliRequestFailures& failures, std::string_view position) {
  ErliRequest request{"POST", "/orders/_search", search_body(position)};
  return erli_send_with_key(run.services, run.client, run.login, run.key, request, failures);
}

// The last cursor a page brought, scanning back from its last order.
const std::string* last_cursor_of(const std::vector<ErliOrder>& page) {
  for (auto order = page.rbegin(); order != page.rend(); ++order)
    if (order->cursor) return &*order->cursor;
  return nullptr;
}

// One account's pages, from `position`. While a page is stored the next one
// is already asked for (when there is one to ask for): the wait for Erli
// overlaps the local work, and nothing of the next page is kept unless this
// one was stored and its cursor written.
Status sync_account(AccountRun& run, std::string position) {
  const ErliRequestFailures failures = search_failures();
  std::future<Result<ErliReply>> next;
  for (std::uint32_t page_number = 1;; ++page_number) {
    if (page_number > kMaxOrderPages)
      return fail(AppError::order_sync("erli.orders.page_limit", "pagination exceeded 100 pages"));
    ErliReply reply = TRY(next.valid() ? next.get() : search_page(run, failures, position));
    nlohmann::json* list = order_list(reply.json);
    if (!list || list->empty()) return {};
    const std::size_t page_size = list->size();
    run.result.fetched += page_size;

    std::vector<ErliOrder> page;
    page.reserve(page_size);
    for (auto& element : *list) {
      auto order = read_erli_order_owned(std::move(element));
      if (!order) return fail(AppError::order_sync("erli.orders.parse_order", order.error()));
      page.push_back(std::move(*order));
    }

    const std::string* last_cursor = last_cursor_of(page);
    const bool moves = last_cursor && *last_cursor != position;
    if (moves && page_size >= kOrdersPageSize && page_number < kMaxOrderPages) {
      next = std::async(std::launch::async,
                        [&run, &failures, at = *last_cursor] { return search_page(run, failures, at); });
    }

    const ErliImageMap images = page_pictures(run, page);
    std::vector<orders::CanonicalOrder> mapped;
    std::vector<const ErliOrder*> sources;
    mapped.reserve(page.size());
    sources.reserve(page.size());
    for (const auto& order : page) {
      auto canonical = erli_order_to_canonical(order, run.owner, run.login, images, run.services.site_url, run.clock);
      if (!canonical) {
        if (canonical.error().key != AppErrorKey::InvalidOrderData) return fail(std::move(canonical).error());
        set_aside(run, order, canonical.error().detail);
        continue;
      }
      mapped.push_back(std::move(*canonical));
      sources.push_back(&order);
    }
    TRY_STATUS(store_page(run, std::move(mapped), sources, images));
    if (auto changed = time_of(page.back().updated ? page.back().updated : page.back().created))
      run.stored_up_to = changed;

    if (!moves) return {};
    position = *last_cursor;
    {
      auto locked = TRY(db_lock_connection(run.database, "erli.orders.save_cursor.database_lock"));
      if (auto saved = integration_state::erli_order_cursor_save(locked.connection, run.owner, run.login, position);
          !saved) {
        return fail(app_error_from_sqlite("erli.orders.save_cursor", std::move(saved).error()));
      }
    }
    if (page_size < kOrdersPageSize) return {};
  }
}

// A mark that is not written leaves the earlier one: the next run then
// reads further back than it needs to.
void save_stored_through(Database& database, const std::string& owner, const std::string& login, WallTime mark) {
  auto locked = database.lock();
  if (locked.poisoned()) return;
  if (auto saved =
          integration_state::erli_stored_through_save(locked.connection, owner, login, format_rfc3339_utc(mark));
      !saved) {
    app_log("WARN", kSyncTarget, "stored_through_not_written login=" + login + " detail=" + saved.error().message);
  }
}

}  // namespace

void write_erli_order_sync_result_json(const ErliOrderSyncResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_entry_u64(out, "fetched", result.fetched);
  json::json_entry_u64(out, "saved", result.saved);
  orders::write_set_aside_orders(out, "setAside", result.set_aside);
  out.end_object();
}

std::string erli_order_search_body(std::string_view position) { return search_body(position).dump(); }

Result<ErliOrderSyncResult> erli_orders_sync(Database& database, const ErliServices& services, const HttpClient& client,
                                             std::optional<std::string> account) {
  Clock& clock = clock_or_system(services.clock);
  // A failed token refresh leaves the tokens stored before; the run goes on.
  const auto start =
      TRY(orders::order_sync_start(database, services.hydrate_tokens, account,
                                   {kSyncTarget, orders::TokenRefresh::BestEffort, orders::FilterTrim::Unicode}));
  const std::string& owner = start.owner;
  const std::optional<std::string>& filter = start.filter;
  const std::vector<std::string> logins = account_platform_logins(database, kErliPlatform, filter);

  ErliOrderSyncResult result;
  for (const auto& login : logins) {
    if (!integration_state::integration_collect_orders_enabled(database, owner, kErliPlatform, login)) continue;
    std::string key = TRY(erli_command_key(services, login));

    std::chrono::seconds window = kLookBackFirst;
    std::optional<WallTime> stored_through;
    {
      auto locked = TRY(db_lock_connection(database, "erli.orders.read_cursor.database_lock"));
      auto cursor = integration_state::erli_order_cursor_load(locked.connection, owner, login);
      if (cursor && *cursor && !(*cursor)->empty()) window = kLookBackKnown;
      if (auto mark = integration_state::erli_stored_through_load(locked.connection, owner, login); mark && *mark)
        stored_through = time_of(*mark);
    }
    const WallTime started = clock.now_utc();
    WallTime from = started - window;
    // After a pause longer than the window, back to the last run that ended well.
    if (stored_through && *stored_through - kStoredThroughOverlap < from)
      from = *stored_through - kStoredThroughOverlap;

    AccountRun run{services, client, database, clock, owner, login, std::move(key), result, std::nullopt, std::nullopt};
    auto synced = sync_account(run, format_rfc3339_utc(from));
    if (!synced) {
      // What was stored counts: a run that keeps failing at the page cap
      // after a long pause moves on from the last page it stored.
      if (run.stored_up_to && (!stored_through || *stored_through < *run.stored_up_to))
        save_stored_through(database, owner, login,
                            std::min(*run.stored_up_to, run.oldest_set_aside.value_or(*run.stored_up_to)));
      return fail(std::move(synced).error());
    }
    save_stored_through(database, owner, login, std::min(started, run.oldest_set_aside.value_or(started)));
  }
  return result;
}

}  // namespace kx::erli
