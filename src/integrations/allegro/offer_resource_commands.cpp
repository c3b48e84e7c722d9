// integrations/allegro/offer_resource_commands.cpp
#include "integrations/allegro/offer_resource_commands.h"

#include <utility>

#include "db/database.h"
#include "domain/offers/offer_arguments.h"
#include "integrations/allegro/offer_resources.h"
#include "integrations/allegro/offer_services.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"

namespace kx {
namespace {

// Without a database (never once the window shows) the commands answer as
// without a session, as the other Allegro commands do.
constexpr AppErrorKey kResourceNoDatabase = AppErrorKey::ServerNoSession;
// Shared by the three handlers below, so a database that cannot be had is reported under the same
// event whichever command ran.
constexpr std::string_view kResourceDatabaseEvent = "allegro.offer.resource.database";

// Turns the outcome of the two save commands into a reply: a failure keeps its own AppError, a
// success passes the JSON on without reshaping it.
CommandReply resource_reply(const Result<nlohmann::json>& result) {
  if (!result) return CommandReply::from_error(result.error());
  return json_reply(*result);
}

}  // namespace

// The handlers share one order of steps: read the "input" record, get the database, build an
// AccountServer, then run the matching allegro function and answer with its result. Input that
// cannot be read ends the command before the database is asked for.
void register_allegro_offer_resource_commands(Router& router) {
  router.task("save_marketplace_size_table", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<offers::SaveMarketplaceSizeTableInput>(
        "input", arg_reader<offers::SaveMarketplaceSizeTableInput>()));
    Database* database = OK_OR_REPLY(database_of(context, kResourceDatabaseEvent, kResourceNoDatabase));
    // The services built in the call below keep a reference to this server for their token
    // look-up, so it has to stay alive until allegro_save_size_table returns.
    AccountServer server{context.settings.account_server_url, *database};
    return resource_reply(
        allegro::allegro_save_size_table(*database, allegro::allegro_offer_services(context, server), input));
  });

  router.task("save_marketplace_gpsr_party", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<offers::SaveMarketplaceGpsrPartyInput>(
        "input", arg_reader<offers::SaveMarketplaceGpsrPartyInput>()));
    Database* database = OK_OR_REPLY(database_of(context, kResourceDatabaseEvent, kResourceNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    return resource_reply(
        allegro::allegro_save_gpsr_party(*database, allegro::allegro_offer_services(context, server), input));
  });

  router.task("upload_marketplace_offer_attachment", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<offers::UploadMarketplaceOfferAttachmentInput>(
        "input", arg_reader<offers::UploadMarketplaceOfferAttachmentInput>()));
    Database* database = OK_OR_REPLY(database_of(context, kResourceDatabaseEvent, kResourceNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // The upload yields a struct rather than JSON, so the writer that turns it into a JSON object
    // is handed over with the result.
    return write_reply(
        allegro::allegro_upload_offer_attachment(*database, allegro::allegro_offer_services(context, server), input),
        allegro::write_offer_attachment_json);
  });
}

}  // namespace kx
