// integrations/offers/offer_sync_commands.cpp
//
// See offer_sync_commands.h. Without a database (never once the window
// shows) the command answers as without a session.

#include "integrations/offers/offer_sync_commands.h"

#include "db/database.h"
#include "integrations/offers/offer_adapters.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"
#include "support/json/reply_writer.h"

namespace kx::offer_sync {

// Prepares the platform routines of one sync command and hands them to the run. A routine is made
// for each platform that offers one, before the requested name is looked at; choosing, locking and
// timing are left to offer_sync_run, whose summary or failure becomes the reply.
OfferSyncRoutines offer_sync_routines(AppContext& context, Database& database, const AccountServer& server) {
  OfferSyncRoutines routines;
  for (const commerce::OfferPlatform platform : commerce::kOfferPlatforms) {
    const commerce::OfferPlatformAdapter& adapter = commerce::offer_adapter(platform);
    // An entry with only one of the two fills nothing, and the empty slot later fails in
    // offer_sync_dispatch as a missing adapter.
    if (adapter.sync_routine && adapter.make_sync_routine)
      routines.*adapter.sync_routine = adapter.make_sync_routine(context, database, server);
  }
  return routines;
}

}  // namespace kx::offer_sync

namespace kx {

void register_offer_sync_commands(Router& router) {
  router.task("sync_marketplace_offer_platform", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto platform = ARG(args.text("platform"));
    auto account = ARG(args.optional_text("account"));
    Database* database = OK_OR_REPLY(database_of(context, "offers.sync.database", AppErrorKey::ServerNoSession));
    // Stays alive for the whole run, since offer_sync_run returns only after the routine has
    // finished.
    AccountServer server{context.settings.account_server_url, *database};
    const offer_sync::OfferSyncRoutines routines = offer_sync::offer_sync_routines(context, *database, server);
    return write_reply(offer_sync::offer_sync_run(platform, account, routines, context.clock()),
                       offers::write_offer_sync_summary_json);
  });
}

}  // namespace kx
