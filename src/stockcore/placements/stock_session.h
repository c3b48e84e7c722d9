// stockcore/placements/stock_session.h
//
// The frame of a quick stock command: the signed-in owner, read first under
// its own short lock, then the Database lock held until the reply. Stock
// commands fail with plain texts that reach the interface unchanged (a JSON
// string, no "i18n:" prefix) and are not logged, so the frame's own
// failures are texts as well: "err_server_no_session" without a signed-in
// user, "the database is not open" before the set-up step registered it, and
// "database lock: poisoned lock: another task failed inside" when a failure
// inside another command left the lock unusable.
#pragma once

#include <expected>
#include <string>

#include "db/database.h"

namespace kx {
struct AppContext;
}

namespace kx::stockcore {

struct StockSession {
  std::string owner;
  Database::Locked locked;
  sqlite3* connection() const { return locked.connection; }
};

[[nodiscard]] std::expected<StockSession, std::string> stock_session(AppContext& context);

// The owner alone, for a command that checks its arguments against the
// owner's data before taking the lock.
[[nodiscard]] std::expected<std::string, std::string> stock_owner(AppContext& context);

}  // namespace kx::stockcore
