// integrations/offers/return_platform.cpp
#include "integrations/offers/return_platform.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_case.h"
#include "integrations/offers/offer_adapters.h"

namespace kx::commerce {

Result<std::string> commerce_return_platform(Database& database, std::int64_t id) {
  // The owner is read before the lock is taken, so a failed owner lookup returns without touching
  // the connection.
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "commerce.return.lock"));
  auto found = TRY(returns::return_case_get(locked.connection, owner, id));
  return std::move(found.source_platform);
}

Result<ReturnAdapter> return_adapter_for(std::string_view operation, std::string_view platform,
                                         ReturnOperationScope scope) {
  const OfferPlatformAdapter* adapter = offer_adapter_of(platform);
  // A known platform is not enough; the entry must also have the operations of the asked scope.
  // For example, "erli" passes for Sync but fails for Money, with the same error as an unknown
  // platform.
  const bool served = adapter && (scope == ReturnOperationScope::Money ? adapter->return_money != nullptr
                                                                       : adapter->return_sync != nullptr);
  if (!served) return fail(commerce_adapter_missing_error(operation, platform));
  return adapter->platform;
}

}  // namespace kx::commerce
