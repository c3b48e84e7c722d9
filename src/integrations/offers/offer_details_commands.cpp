// integrations/offers/offer_details_commands.cpp
#include "integrations/offers/offer_details_commands.h"

#include <string>

#include "db/database.h"
#include "domain/offers/offer_replies.h"
#include "domain/offers/offer_repository.h"
#include "integrations/offers/offer_adapters.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "server/account/account_request.h"
#include "support/log.h"

namespace kx::commerce {
namespace {

// Loads an offer's platform document for the editor. The router task collects the id, database and
// services; the command body finds the offer's platform and logs the outcome; a separate function
// picks the platform's loader and runs it, so it can be used without the log lines.
constexpr std::string_view kLogTarget = "offers.edit";

std::string offer_and_platform(std::int64_t id, std::string_view platform) {
  return "id=" + std::to_string(id) + " platform=" + std::string(platform);
}

}  // namespace

Result<offers::OfferEditorContext> offer_load_platform_details(std::string_view platform, Database& database,
                                                               const OfferEditorServices& services, std::int64_t id) {
  // A successful lookup never holds a null pointer, because offer_operation turns an empty field
  // into an error, so the call below needs no check of its own.
  const auto details = TRY(offer_operation(platform, &OfferPlatformAdapter::details, "offer details"));
  return details(database, services, id);
}

CommandReply get_marketplace_offer_details(Database& database, const OfferEditorServices& services, std::int64_t id) {
  // The platform comes from the stored offer and not from the command's arguments, so a caller
  // cannot pair an id with another platform's loader.
  const std::string platform = OK_OR_REPLY(offers::commerce_offer_load(database, id));
  app_log("INFO", kLogTarget, "load_details start " + offer_and_platform(id, platform));
  auto details = offer_load_platform_details(platform, database, services, id);
  if (!details) {
    const AppError& error = details.error();
    app_log("ERROR", kLogTarget,
            "load_details failed " + offer_and_platform(id, platform) + " event=" + std::string(error.event) +
                " key=" + std::string(app_error_code(error.key)) + " detail=" + error.detail);
    // The logged error is also the one answered, so the log line and the reply describe the same
    // failure.
    return CommandReply::from_error(error);
  }
  app_log("INFO", kLogTarget, "load_details done " + offer_and_platform(id, platform));
  return write_reply(details, offers::write_offer_editor_context_json);
}

void register_offer_details_commands(Router& router) {
  router.task("get_marketplace_offer_details", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // The id is read before the database is requested, so a bad argument is answered first even
    // when there is no session.
    const std::int64_t id = ARG(args.integer("id"));
    Database* database = OK_OR_REPLY(database_of(context, "offer.details.database", AppErrorKey::ServerNoSession));
    AccountServer server{context.settings.account_server_url, *database};
    const OfferEditorServices services = offer_editor_services(context, server);
    return get_marketplace_offer_details(*database, services, id);
  });
}

}  // namespace kx::commerce
