// integrations/allegro/offer_sync.cpp
//
// See offer_sync.h.

#include "integrations/allegro/offer_sync.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/allegro_offer_sync_state.h"
#include "integrations/allegro/offer_document.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/datetime.h"
#include "support/reply_scans.h"

namespace kx::allegro {

namespace {

namespace state = integration_state;

// Each account goes through the same path: allegro_offer_sync finds the owner and logins, fetches
// a token per login and wraps both with the shared services in a run object. sync_offer_account
// then reads the account's schedule, performs the full listing when it is due, and performs the
// events step in either case. Both steps send their requests through get_offer_json and return
// their own counts, which are added to one summary. Each database use takes the lock in a scope
// that ends before the next request. The run object holds references only, so what it points to
// must outlive the account's turn.
struct OfferSyncAllegroAccountRun {
  Database& database;
  const AllegroOfferSyncServices& services;
  const HttpClient& client;
  const std::string& owner;
  const std::string& login;
  const std::string& token;
};

// A missing or unreadable time counts as old, so damaged state leads to more work rather than to a
// skipped listing. The bound is inclusive: with an age of 72000 s, a time exactly 72000 s before
// now is old and one 71999 s before is not. A time in the future gives a negative difference and
// is not old.
bool offer_time_at_least_old(const std::optional<std::string>& at, WallTime now, std::chrono::seconds age) {
  if (!at) return true;
  json::DateTime when;
  if (json::parse_rfc3339(*at, when) != nullptr) return true;
  return now - when >= age;
}

Result<nlohmann::json> get_offer_json(const OfferSyncAllegroAccountRun& run, std::string path,
                                      std::string_view send_event, std::string_view body_event,
                                      std::string_view response_event) {
  auto request = TRY(allegro_offer_request(run.services.offers, "GET", path, run.token));
  return allegro_offer_send_json(run.services.offers, run.client, request, send_event, body_event, response_event);
}

// Returns a reference into `reply`, or to one shared empty array when the member is missing or not
// an array. The reply must therefore live in a local as long as the rows are used; passing a
// temporary would leave the reference dangling.
const nlohmann::json& offer_array_member(const nlohmann::json& reply, std::string_view name) {
  static const nlohmann::json kNone = nlohmann::json::array();
  if (!reply.is_object()) return kNone;
  auto found = reply.find(name);
  return found != reply.end() && found->is_array() ? *found : kNone;
}

std::optional<std::string> offer_text_member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Pages by offset. With 250 offers the requests use offsets 0, 100 and 200, and the third page's
// 50 rows end the loop; with exactly 200, a third, empty page is needed to see the end.
Result<offers::OfferSyncSummary> offer_full_listing(const OfferSyncAllegroAccountRun& run) {
  offers::OfferSyncSummary listing;
  std::size_t offset = 0;
  while (true) {
    std::string path = "/sale/offers?limit=" + std::to_string(kOfferListPageSize) + "&offset=" + std::to_string(offset);
    const nlohmann::json reply = TRY(get_offer_json(run, std::move(path), "allegro.offers.list.send",
                                                    "allegro.offers.list.body", "allegro.offers.list.response"));
    const nlohmann::json& rows = offer_array_member(reply, "offers");
    // Counts rows as received, so rows skipped below for lack of usable base fields are included.
    listing.fetched += static_cast<std::uint32_t>(rows.size());
    // No details from a list row. The page's offers are stored under one
    // commit: nothing is awaited between them.
    std::vector<offers::OfferSyncItem> items;
    for (const auto& row : rows) {
      auto model = allegro_offer_base_fields(run.owner, run.login, row);
      if (!model) continue;
      items.push_back({std::move(*model), nullptr, offer_text_member(row, "updatedAt"), allegro_offer_reference(row)});
    }
    if (!items.empty()) {
      auto locked = TRY(db_lock_connection(run.database, "allegro.offers.save.lock"));
      TRY_STATUS(offers::offer_sync_store_run(locked.connection, items, now_of(run.services.offers.clock), listing));
    }
    // A reply without an "offers" array counts as zero rows and ends the listing here as a normal
    // short page, not as an error.
    if (rows.size() < kOfferListPageSize) break;
    offset += rows.size();
    // After the full page at offset 9900 the offset becomes 10000, which is past 9999, so full
    // pages of 100 stop at 10,000 rows.
    if (offset > kOfferListOffsetLimit) break;
  }
  return listing;
}

// The distinct offer ids the page's change events name, in first-seen order.
std::vector<std::string> changed_offer_ids_of_page(const nlohmann::json& events) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& event : events) {
    auto type = offer_text_member(event, "type");
    if (!type || std::ranges::find(kOfferChangeEventTypes, *type) == std::end(kOfferChangeEventTypes)) continue;
    // Calling find is valid here because a type was read above, which offer_text_member does only
    // for an object.
    auto offer = event.find("offer");
    std::optional<std::string> id = offer == event.end() ? std::nullopt : offer_text_member(*offer, "id");
    if (!id) continue;
    if (seen.insert(*id).second) ids.push_back(std::move(*id));
  }
  return ids;
}

Status store_changed_offer_document(const OfferSyncAllegroAccountRun& run, const std::string& offer_id,
                                    offers::OfferSyncSummary& events) {
  // Counted before the request, so an offer that is skipped below still appears in `fetched`.
  ++events.fetched;
  auto document =
      get_offer_json(run, "/sale/product-offers/" + percent_encode_url_component(offer_id),
                     "allegro.offer.details.send", "allegro.offer.details.body", "allegro.offer.details.response");
  if (!document) {
    if (document.error().key == AppErrorKey::MarketplaceValidation) return {};  // no longer served: skipped
    return fail(std::move(document).error());
  }
  // A document that does not map to a local offer is passed over without an error, so it cannot
  // stop the cursor from moving on.
  auto model = allegro_remote_offer_to_local(run.owner, run.login, *document);
  if (!model) return {};
  auto locked = TRY(db_lock_connection(run.database, "allegro.offer_events.offer.store"));
  const auto stored =
      TRY(offers::offer_sync_store(locked.connection, *model, &*document, offer_text_member(*document, "updatedAt"),
                                   now_of(run.services.offers.clock), allegro_offer_reference(*document)));
  offers::offer_sync_summary_count(events, stored);
  return {};
}

// Reads events page by page from the stored cursor. For each page the changed offers are stored
// first and the cursor second, so an interrupted run reads the unfinished page again instead of
// losing its changes.
Result<offers::OfferSyncSummary> offer_events_step(const OfferSyncAllegroAccountRun& run) {
  offers::OfferSyncSummary events;
  std::optional<std::string> cursor;
  {
    auto locked = TRY(db_lock_connection(run.database, "allegro.offer_events.cursor.load"));
    auto loaded = state::allegro_offer_event_cursor_load(locked.connection, run.owner, run.login);
    if (!loaded) return fail(AppError::database("allegro.offer_events.cursor.read", loaded.error().message));
    cursor = std::move(*loaded);
  }
  // Caps a run at 20 pages of up to 1000 events, 20,000 in all. Reaching the cap is not a failure:
  // the cursor is already stored, and the next run continues from it.
  for (int page = 0; page < kOfferEventsPageCap; ++page) {
    std::string path = "/sale/offer-events?limit=" + std::to_string(kOfferEventsPageSize);
    if (cursor) path += "&from=" + percent_encode_url_component(*cursor);
    const nlohmann::json reply = TRY(get_offer_json(run, std::move(path), "allegro.offer_events.send",
                                                    "allegro.offer_events.body", "allegro.offer_events.response"));
    const nlohmann::json& page_events = offer_array_member(reply, "offerEvents");
    // get_ref throws on a value of another type; offer_array_member guarantees an array even for
    // an odd reply. The span views `reply` and is valid for this page only.
    const std::span<const nlohmann::json> all(page_events.get_ref<const nlohmann::json::array_t&>());
    std::optional<std::string> newest;
    // The scan starts from the first event that counts.
    for (std::size_t i = 0; i < page_events.size(); ++i) {
      auto at = offer_text_member(page_events[i], "occurredAt");
      auto id = offer_text_member(page_events[i], "id");
      if (!at || !id) continue;
      // The first event with both a time and an id seeds the comparison, and only the events after
      // it are passed on. If event 0 has no id, event 1 is the seed and the scan covers event 2
      // onwards.
      newest = newest_event_by_occurred_at({*at, *id}, all.subspan(i + 1)).second;
      break;
    }
    for (const std::string& offer_id : changed_offer_ids_of_page(page_events))
      TRY_STATUS(store_changed_offer_document(run, offer_id, events));
    // Without a usable event there is no position to continue from, and an unchanged cursor would
    // request the same page again. The page's offers have been stored by this point in both cases.
    if (!newest || newest == cursor) break;
    {
      auto locked = TRY(db_lock_connection(run.database, "allegro.offer_events.cursor.store"));
      if (auto stored = state::allegro_offer_event_cursor_store(locked.connection, run.owner, run.login, *newest);
          !stored)
        return fail(AppError::database("allegro.offer_events.cursor.update", stored.error().message));
    }
    cursor = std::move(newest);
    if (page_events.size() < kOfferEventsPageSize) break;
  }
  // Reached only when no page failed. A poll that found no events still records its time, so a
  // quiet account does not grow old enough for a full listing.
  const std::string now = format_rfc3339_utc(now_of(run.services.offers.clock));
  auto locked = TRY(db_lock_connection(run.database, "allegro.offer_events.poll.store"));
  if (auto stored = state::allegro_offer_events_polled_store(locked.connection, run.owner, run.login, now); !stored)
    return fail(AppError::database("allegro.offer_events.poll.update", stored.error().message));
  return events;
}

// An empty schedule means the account has no row yet. A failure in either step returns before the
// account is counted as synced.
Status sync_offer_account(const OfferSyncAllegroAccountRun& run, offers::OfferSyncSummary& summary) {
  std::optional<state::AllegroOfferSchedule> schedule;
  {
    auto locked = TRY(db_lock_connection(run.database, "allegro.offers.schedule.load"));
    auto loaded = state::allegro_offer_schedule_load(locked.connection, run.owner, run.login);
    if (!loaded) return fail(AppError::database("allegro.offers.schedule.read", loaded.error().message));
    schedule = std::move(*loaded);
  }
  const WallTime now = now_of(run.services.offers.clock);
  if (allegro_offer_full_listing_due(schedule.has_value(), schedule ? schedule->full_sync_at : std::nullopt,
                                     schedule ? schedule->events_polled_at : std::nullopt, now)) {
    offers::offer_sync_summary_add(summary, TRY(offer_full_listing(run)));
    // The clock is read again because the listing may have taken long: the age of a listing runs
    // from its end. A listing that failed never gets here, so it stays due.
    const std::string at = format_rfc3339_utc(now_of(run.services.offers.clock));
    auto locked = TRY(db_lock_connection(run.database, "allegro.offers.full_sync.store"));
    if (auto stored = state::allegro_offer_full_sync_store(locked.connection, run.owner, run.login, at); !stored)
      return fail(AppError::database("allegro.offers.full_sync.timestamp", stored.error().message));
  }
  // Must follow the store above, since the events step loads the cursor from the database itself
  // and so sees the state a full listing has left.
  offers::offer_sync_summary_add(summary, TRY(offer_events_step(run)));
  ++summary.accounts_synced;
  return {};
}

}  // namespace

// Either age alone is enough. A listing 47 hours old with a poll 21 hours old is due, because
// 75600 s is past the 72000 s allowed for polls.
bool allegro_offer_full_listing_due(bool row_found, const std::optional<std::string>& full_sync_at,
                                    const std::optional<std::string>& events_polled_at, WallTime now) {
  return !row_found || offer_time_at_least_old(full_sync_at, now, kOfferFullSyncMaxAge) ||
         offer_time_at_least_old(events_polled_at, now, kOfferEventsPollMaxAge);
}

Result<offers::OfferSyncSummary> allegro_offer_sync(Database& database, const AllegroOfferSyncServices& services,
                                                    const HttpClient& client,
                                                    const std::optional<std::string>& account_filter) {
  // An empty function is skipped; a set one must succeed before any token is asked for.
  if (services.hydrate_tokens) {
    if (auto hydrated = services.hydrate_tokens(); !hydrated) return fail(app_error_from_step(hydrated.error()));
  }
  const std::string owner = TRY(account_current_owner(database));
  std::vector<std::string> logins;
  {
    auto locked = TRY(db_lock_connection(database, "allegro.offers.accounts.lock"));
    auto loaded = integration_state::allegro_offer_sync_logins(locked.connection, owner, account_filter);
    if (!loaded) {
      // The error kind only selects the key: Failure is reported as the query, any other kind as
      // the read of its rows.
      const bool read = loaded.error().kind != SqliteError::Kind::Failure;
      return fail(AppError::database(read ? "allegro.offers.accounts.read" : "allegro.offers.accounts.query",
                                     loaded.error().message));
    }
    logins = std::move(*loaded);
  }
  offers::OfferSyncSummary summary;
  for (const std::string& login : logins) {
    const std::string token = TRY(allegro_offer_account_token(services.offers, login));
    // `login` and `token` are locals of this iteration, so the run must not be kept beyond it.
    const OfferSyncAllegroAccountRun run{database, services, client, owner, login, token};
    // The first failing account ends the loop: later logins are not reached, and the counts
    // gathered so far are not returned.
    TRY_STATUS(sync_offer_account(run, summary));
  }
  return summary;
}

}  // namespace kx::allegro
