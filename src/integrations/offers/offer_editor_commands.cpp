// integrations/offers/offer_editor_commands.cpp
//
// See offer_editor_commands.h.
#include "integrations/offers/offer_editor_commands.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "integrations/offers/offer_editor_steps.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"

namespace kx {

// Registers the editor's image upload, category list and editor context commands. Each task
// follows the same path: read the arguments, get the session's database, build the account server
// and the editor services on top of it, then call one step function and write its result as JSON.
// The first failure ends the task with its own reply, so later stages can rely on the earlier
// ones. The server and services are locals of a single run and are not shared between commands.
void register_offer_editor_commands(Router& router) {
  router.task("upload_marketplace_offer_image", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    using offers::UploadMarketplaceOfferImageInput;
    auto input =
        ARG(args.record<UploadMarketplaceOfferImageInput>("input", arg_reader<UploadMarketplaceOfferImageInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.image.database", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const auto services = commerce::offer_editor_services(context, server);
    auto url = OK_OR_REPLY(offer_editor::offer_image_upload(*database, services, input));
    // The address becomes a bare JSON string, so the reply is quoted text and not an object with a
    // field.
    return json_reply(nlohmann::json(std::move(url)));
  });

  router.task("get_marketplace_offer_categories", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    offer_editor::OfferCategoriesQuery query;
    // Only the id is read as a required argument; the parent and the search text go through the
    // optional reader.
    query.id = ARG(args.integer("id"));
    query.parent_id = ARG(args.optional_text("parentId"));
    query.query = ARG(args.optional_text("query"));
    // Each task passes its own event name, so a missing database can be traced to the command that
    // met it.
    Database* database = OK_OR_REPLY(database_of(context, "offer.categories.database", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const auto services = commerce::offer_editor_services(context, server);
    auto categories = OK_OR_REPLY(offer_editor::offer_categories_load(*database, services, query));
    // The vector becomes a JSON array, and an empty one gives [] and not null. The parentheses
    // matter: braces could wrap the list in a second array.
    return json_reply(nlohmann::json(std::move(categories)));
  });

  router.task("get_marketplace_offer_editor_context", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    offer_editor::OfferEditorContextQuery query;
    query.id = ARG(args.integer("id"));
    // The three category arguments are optional and are handed on as read; choosing between them
    // is left to the step function.
    query.category_id = ARG(args.optional_text("categoryId"));
    query.category_query = ARG(args.optional_text("categoryQuery"));
    query.category_parent_id = ARG(args.optional_text("categoryParentId"));
    Database* database =
        OK_OR_REPLY(database_of(context, "offer.editor_context.database", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const auto services = commerce::offer_editor_services(context, server);
    // The step already returns a JSON document, so it is written as it is, without the conversion
    // the other two tasks need.
    return json_reply(OK_OR_REPLY(offer_editor::offer_editor_context_load(*database, services, query)));
  });
}

}  // namespace kx
