// integrations/offers/offer_sync_commands.h
//
// `sync_marketplace_offer_platform` {platform, account?} (a task): the run
// of offer_sync_run.h with the real platform routines, their tokens from
// the account server; replies the summary
// {"accountsSynced","fetched","saved","conflicts","failedPlatforms"} or the
// failure's "i18n:" code.
#pragma once

#include "integrations/offers/offer_sync_run.h"

namespace kx {
class Database;
class Router;
struct AccountServer;
struct AppContext;
}  // namespace kx

namespace kx::offer_sync {

// The real routines of one command run; `context`, `database` and `server`
// must outlive them.
OfferSyncRoutines offer_sync_routines(AppContext& context, Database& database, const AccountServer& server);

}  // namespace kx::offer_sync

namespace kx {
void register_offer_sync_commands(Router& router);
}
