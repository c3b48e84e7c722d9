// integrations/allegro/offer_sync.h
//
// The Allegro offer synchronisation. For each Allegro account of the
// signed-in owner (or the one asked for), in login order, it decides between
// a full listing of the account's offers and the offer events since the
// last poll, stores the offers through the offer register
// (domain/offers/offer_sync_records.h) and keeps three columns of the
// account's row (domain/integration_state/allegro_offer_sync_state.h).
//
// Per account the columns form this cycle:
//   new     full listing never done   -> full listing, events without "from"
//   steady  listing < 48 h, poll < 20 h -> events from the stored cursor
//   stale   either age reached, or a  -> full listing (cursor cleared),
//           time that does not read      events without "from"
// The full listing reads "/sale/offers" 100 rows a page until a short page
// or an offset past 9999, storing each row's summary fields (no details).
// The events step reads "/sale/offer-events" 1000 a page, at most 20 pages;
// each changed offer of a page is fetched once and stored with its
// document; the cursor is stored page by page, and the poll time once the
// step has ended well. A failed poll leaves the poll time, so 20 hours
// after the last good one a full listing clears a cursor Allegro keeps
// refusing.
//
// An offer the register does not hold whose "external.id" is the reference
// of an unresolved create of a local offer is bound to that offer instead
// of stored as a new one (domain/offers/offer_sync_records.h).
//
// Every failure but a changed offer that Allegro no longer serves (a 4xx
// of the validation kind: skipped) ends the run; what was stored stays
// stored. The database lock is held for one step at a time, never across
// a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/offers/offer_sync_records.h"
#include "integrations/allegro/offer_services.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"

namespace kx {
class Database;
}

namespace kx::allegro {

inline constexpr std::size_t kOfferListPageSize = 100;
inline constexpr std::size_t kOfferListOffsetLimit = 9999;
inline constexpr std::size_t kOfferEventsPageSize = 1000;
inline constexpr int kOfferEventsPageCap = 20;
inline constexpr std::chrono::seconds kOfferEventsPollMaxAge{72000};  // 20 hours
inline constexpr std::chrono::seconds kOfferFullSyncMaxAge{172800};   // 48 hours

// The event types that mark an offer changed.
inline constexpr std::string_view kOfferChangeEventTypes[] = {"OFFER_ACTIVATED",
                                                              "OFFER_CHANGED",
                                                              "OFFER_ENDED",
                                                              "OFFER_ARCHIVED",
                                                              "OFFER_STOCK_CHANGED",
                                                              "OFFER_PRICE_CHANGED",
                                                              "OFFER_VISIBILITY_CHANGED",
                                                              "OFFER_DELIVERY_COUNTRIES_BLOCKED"};

struct AllegroOfferSyncServices {
  AllegroOfferServices offers;
  std::function<StepStatus()> hydrate_tokens;  // none: nothing to hydrate
};

// Whether the account needs a full listing: no row, or either time absent,
// not an RFC 3339 time, or at least its age old.
bool allegro_offer_full_listing_due(bool row_found, const std::optional<std::string>& full_sync_at,
                                    const std::optional<std::string>& events_polled_at, WallTime now);

[[nodiscard]] Result<offers::OfferSyncSummary> allegro_offer_sync(Database& database,
                                                                  const AllegroOfferSyncServices& services,
                                                                  const HttpClient& client,
                                                                  const std::optional<std::string>& account_filter);

}  // namespace kx::allegro
