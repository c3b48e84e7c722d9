// domain/integration_state/allegro_offer_sync_state.h
//
// The bookkeeping of the Allegro offer synchronisation in the `integrations`
// rows of the owner's Allegro accounts: the offer events cursor
// (`last_offer_event_id`), the time of the last events poll that ended well
// (`last_offer_event_polled_at`) and of the last full listing
// (`last_offer_full_sync_at`), all texts, NULL until set. Every statement
// selects the row by owner, platform 'allegro' and login. Each function
// works on a connection its caller holds under the Database lock; failures
// are the statement's own (no AppError is made: the synchronisation names
// them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"

struct sqlite3;

namespace kx::integration_state {

// The logins of the owner's Allegro accounts, ordered by login: all of them
// or the one equal to `filter`. No status condition applies.
[[nodiscard]] SqlResult<std::vector<std::string>> allegro_offer_sync_logins(sqlite3* connection, std::string_view owner,
                                                                            const std::optional<std::string>& filter);

struct AllegroOfferSchedule {
  std::optional<std::string> events_polled_at;
  std::optional<std::string> full_sync_at;
};
// The two times of the account; none when the row is not found.
[[nodiscard]] SqlResult<std::optional<AllegroOfferSchedule>> allegro_offer_schedule_load(sqlite3* connection,
                                                                                         std::string_view owner,
                                                                                         std::string_view login);

// The events cursor; none when the row is not found or it is NULL.
[[nodiscard]] SqlResult<std::optional<std::string>> allegro_offer_event_cursor_load(sqlite3* connection,
                                                                                    std::string_view owner,
                                                                                    std::string_view login);

// A full listing ended well at `at`: its time stored, the cursor cleared.
[[nodiscard]] SqlStatus allegro_offer_full_sync_store(sqlite3* connection, std::string_view owner,
                                                      std::string_view login, std::string_view at);
[[nodiscard]] SqlStatus allegro_offer_event_cursor_store(sqlite3* connection, std::string_view owner,
                                                         std::string_view login, std::string_view cursor);
[[nodiscard]] SqlStatus allegro_offer_events_polled_store(sqlite3* connection, std::string_view owner,
                                                          std::string_view login, std::string_view at);

}  // namespace kx::integration_state
