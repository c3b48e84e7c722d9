// stockcore/placements/stock_session.cpp
#include "stockcore/placements/stock_session.h"

#include "db/settings.h"
#include "lib/app_context.h"

namespace kx::stockcore {

// Finds the signed-in owner and, for a full session, pairs that owner with the held database lock,
// handing failures back as text.
std::expected<std::string, std::string> stock_owner(AppContext& context) {
  if (!context.database) return std::unexpected(std::string("the database is not open"));
  auto owner = account_current_user_id(*context.database);
  if (!owner) return std::unexpected(std::move(owner).error().text);
  return std::move(owner).value();
}

std::expected<StockSession, std::string> stock_session(AppContext& context) {
  auto owner = stock_owner(context);
  if (!owner) return std::unexpected(std::move(owner).error());
  // stock_owner has already failed on a null database, so the pointer is set here.
  Database::Locked locked = context.database->lock();
  if (locked.poisoned()) {
    locked.guard.release();
    return std::unexpected(std::string("database lock: poisoned lock: another task failed inside"));
  }
  // The lock moves into the session, so it stays held while the caller keeps it.
  return StockSession{std::move(owner).value(), std::move(locked)};
}

}  // namespace kx::stockcore
