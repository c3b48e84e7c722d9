// integrations/offers/return_platform.cpp
#include "integrations/offers/return_platform.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_case.h"

namespace kx::commerce {

Result<std::string> commerce_return_platform(Database& database, std::int64_t id) {
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "commerce.return.lock"));
  auto found = TRY(returns::return_case_get(locked.connection, owner, id));
  return std::move(found.source_platform);
}

Result<ReturnAdapter> return_adapter_for(std::string_view operation, std::string_view platform,
                                         ReturnOperationScope scope) {
  if (platform == "allegro") return ReturnAdapter::Allegro;
  if (platform == "erli" && scope == ReturnOperationScope::AllegroAndErli) return ReturnAdapter::Erli;
  return fail(commerce_adapter_missing_error(operation, platform));
}

}  // namespace kx::commerce
