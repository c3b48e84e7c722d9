// domain/offers/offer_lookup.cpp
#include "domain/offers/offer_lookup.h"

#include <string>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_repository.h"

namespace kx::offers {

// The owner is resolved before the lock is requested, so a failure there returns without touching
// the connection. `locked` stays in scope until the repository's result has been built.
Result<OfferRecord> offer_lookup(Database& database, std::string_view lock_event, std::int64_t id) {
  const std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, lock_event));
  return offer_repo_get(locked.connection, owner, id);
}

Result<OfferEditorContext> offer_details_lookup(Database& database, std::string_view lock_event, std::int64_t id) {
  // The same order as in `offer_lookup`: the owner first, then the connection.
  const std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, lock_event));
  return offer_details_payloads_load(locked.connection, owner, id);
}

}  // namespace kx::offers
