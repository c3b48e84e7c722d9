// domain/offers/offer_list_commands.cpp
#include "domain/offers/offer_list_commands.h"

#include "domain/offers/offer_list_page.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"

namespace kx {

// Connects the list_offers command to offer_list_page_load: the query is parsed before the
// connection is taken, the page is loaded inside the callback, and write_reply turns the loaded
// page or its error into the reply.
void register_offer_list_commands(Router& router) {
  router.quick("list_offers", [](AppContext& context, const CommandArgs& args) {
    auto query = ARG(args.record<offers::OfferListQuery>("query", arg_reader<offers::OfferListQuery>()));
    auto page =
        with_owner_connection(context, "offer.list.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return offers::offer_list_page_load(connection, owner, query);
        });
    return write_reply(page, offers::write_offer_list_page_json);
  });
}

}  // namespace kx
