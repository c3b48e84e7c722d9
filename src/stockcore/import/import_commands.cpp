// stockcore/import/import_commands.cpp
#include "stockcore/import/import_commands.h"

#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/import/marketplace_import.h"
#include "stockcore/import/offer_import.h"
#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/market_services.h"
#include "support/json/json.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

using ListingRead = StockResult<nlohmann::json> (*)(const StockMarketServices&, std::string_view);

// Turns one marketplace reader into a command body, so that the three listing tasks registered
// below differ in their reader alone. The returned lambda holds copies of `read` and `market`,
// because it runs long after registration has returned. A run takes the account from the
// arguments, opens the database, asks `market` for the services on it and replies with the
// reader's rows or its failure. The catalogue commands take the other path, through
// with_owner_connection.
CommandBody listing_command(ListingRead read, StockMarketSource market) {
  return [read, market](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::string account = ARG(args.text("account"));
    auto database = database_of(context, "stock.import.listing.database");
    if (!database) return stock_failure_reply(std::move(database).error());
    // Kept in a local for the whole read, because the reader receives the services by reference.
    const auto services = market(context, **database);
    return json_value_reply(read(*services, account));
  };
}

}  // namespace

void register_stock_import_commands(Router& router, StockMarketSource market) {
  router.quick("stock_import_candidates", [](AppContext& context, const CommandArgs&) -> CommandReply {
    return json_value_reply(
        with_owner_connection(context, "stock.import.candidates.database_lock",
                              [](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
                                return stock_import_candidates_json(connection, owner);
                              }));
  });
  router.quick("stock_import_candidates_count", [](AppContext& context, const CommandArgs&) -> CommandReply {
    // The count travels as bare decimal text and not as a JSON object: 12 candidates are answered
    // with "12".
    auto count = with_owner_connection(context, "stock.import.count.database_lock",
                                       [](sqlite3* connection, const std::string& owner) -> StockResult<std::int64_t> {
                                         return stock_import_candidates_count(connection, owner);
                                       });
    return stock_reply(count, [](std::int64_t counted) { return CommandReply::success(std::to_string(counted)); });
  });
  router.quick("stock_import_offers", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // The items are parsed before the connection is asked for, so a malformed list does not hold
    // the database lock.
    const auto items = ARG(args.record<std::vector<ImportItem>>(
        "items", [](const nlohmann::json& value) { return json::from_argument<std::vector<ImportItem>>(value); }));
    auto outcome =
        with_owner_connection(context, "stock.import.offers.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<ImportOutcome> {
                                // The clock is read once per import, and this one time goes to the
                                // deduction, the new rows and the order stamps.
                                return stock_import_offers(connection, owner, items, context.clock().now_utc());
                              });
    return stock_reply(outcome, [](const ImportOutcome& done) {
      // Each created product is linked in the same step, so `created` cannot exceed `mapped` in a
      // successful reply.
      return json_reply(nlohmann::json{{"created", done.created}, {"mapped", done.mapped}});
    });
  });
  router.task("stock_import_allegro_offers", listing_command(&stock_import_allegro_listing, market));
  router.task("stock_import_erli_offers", listing_command(&stock_import_erli_listing, market));
  router.task("stock_import_inpost_merchant_offers", listing_command(&stock_import_inpost_merchant_listing, market));
}

}  // namespace kx::stockcore
