// stockcore/import/import_commands.cpp
#include "stockcore/import/import_commands.h"

#include "lib/router.h"
#include "server/account/account_request.h"
#include "stockcore/catalog/stock_frame.h"
#include "stockcore/import/marketplace_import.h"
#include "stockcore/import/offer_import.h"
#include "stockcore/push/market_services.h"
#include "support/json/json.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

using ListingRead = StepResult<nlohmann::json> (*)(const StockMarketServices&, std::string_view);

CommandBody listing_command(ListingRead read) {
  return [read](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::string account = ARG(args.text("account"));
    Database* database = STOCK_TRY(stock_database(context));
    AccountServer server{context.settings.account_server_url, *database};
    const StockMarketServices services = stock_market_services(context, server);
    return json_reply(STOCK_TRY(read(services, account)));
  };
}

}  // namespace

void register_stock_import_commands(Router& router) {
  router.quick("stock_import_candidates", [](AppContext& context, const CommandArgs&) -> CommandReply {
    Database* database = STOCK_TRY(stock_database(context));
    const std::string owner = STOCK_TRY(account_current_user_id(*database));
    auto locked = STOCK_TRY(stock_lock(*database));
    return json_reply(STOCK_TRY(stock_import_candidates_json(locked.connection, owner)));
  });
  router.quick("stock_import_candidates_count", [](AppContext& context, const CommandArgs&) -> CommandReply {
    Database* database = STOCK_TRY(stock_database(context));
    const std::string owner = STOCK_TRY(account_current_user_id(*database));
    auto locked = STOCK_TRY(stock_lock(*database));
    return CommandReply::success(std::to_string(STOCK_TRY(stock_import_candidates_count(locked.connection, owner))));
  });
  router.quick("stock_import_offers", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const auto items = ARG(args.record<std::vector<ImportItem>>(
        "items", [](const nlohmann::json& value) { return json::from_argument<std::vector<ImportItem>>(value); }));
    Database* database = STOCK_TRY(stock_database(context));
    const std::string owner = STOCK_TRY(account_current_user_id(*database));
    auto locked = STOCK_TRY(stock_lock(*database));
    const std::string now = format_rfc3339_utc(context.clock().now_utc());
    const ImportOutcome outcome = STOCK_TRY(stock_import_offers(locked.connection, owner, items, now));
    return json_reply(nlohmann::json{{"created", outcome.created}, {"mapped", outcome.mapped}});
  });
  router.task("stock_import_allegro_offers", listing_command(&stock_import_allegro_listing));
  router.task("stock_import_erli_offers", listing_command(&stock_import_erli_listing));
  router.task("stock_import_inpost_merchant_offers", listing_command(&stock_import_inpost_merchant_listing));
}

}  // namespace kx::stockcore
