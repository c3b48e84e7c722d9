// stockcore/catalog/catalog_commands.cpp
#include "stockcore/catalog/catalog_commands.h"

#include <chrono>

#include "lib/command_frame.h"
#include "lib/router.h"
#include "support/json/json.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/product_commands.h"
#include "stockcore/catalog/quantity_commands.h"
#include "stockcore/catalog/stock_frame.h"
#include "server/account/account_request.h"
#include "stockcore/push/market_services.h"
#include "stockcore/settings/stock_settings.h"
#include "stockcore/warehouse/scan_receive.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

// Answers the catalogue commands in two ways. Listing, reading, saving and archiving a product
// find the owner, take the stock lock and work on the locked connection until they return.
// Quantity changes and bulk receipts go through with_market_services, which hands the database and
// the marketplace services to the stock function and takes no lock itself. Arguments are read
// before the database is opened, so a malformed call ends early. The two product readings deduct
// shipped orders first, so their quantities include those sales.
CommandReply list_products(AppContext& context, const CommandArgs& args) {
  bool include_archived = ARG(args.optional_boolean("includeArchived")).value_or(false);
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  stock_deduct_shipped_orders(locked.connection, owner);
  std::int64_t threshold = stock_read_low_threshold(locked.connection, owner);
  return CommandReply::success(
      STOCK_TRY(stock_product_list_json(locked.connection, owner, include_archived, threshold)));
}

// Follows the same order as list_products: the deduction has to come before the card is read, or
// the card would show stock that shipped orders have already used.
CommandReply get_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  stock_deduct_shipped_orders(locked.connection, owner);
  std::int64_t threshold = stock_read_low_threshold(locked.connection, owner);
  // The second value is the start of a 30-day window, 30 x 86400 = 2592000 seconds before now, as
  // RFC 3339 text in UTC.
  ProductCardContext card{context.settings.allegro_site_url,
                          format_rfc3339_utc(context.clock().now_utc() - std::chrono::seconds(2592000))};
  return CommandReply::success(STOCK_TRY(stock_product_card_json(locked.connection, owner, id, threshold, card)));
}

// Creates or changes a product from one set of fields. Only the SKU and the name are required
// arguments; the others stay empty when not sent, and it is left to the stock functions to decide
// what an empty field means.
CommandReply upsert_product(AppContext& context, const CommandArgs& args) {
  UpsertProductInput input;
  input.id = ARG(args.optional_integer("id"));
  input.sku = ARG(args.text("sku"));
  input.ean = ARG(args.optional_text("ean"));
  input.name = ARG(args.text("name"));
  input.image_url = ARG(args.optional_text("imageUrl"));
  input.unit_value = ARG(args.optional_text("unitValue"));
  input.min_qty = ARG(args.optional_integer("minQty"));
  input.location = ARG(args.optional_text("location"));
  input.initial_qty = ARG(args.optional_integer("initialQty"));
  // Checked before the database is opened and the lock taken, so refused input costs no waiting
  // and changes nothing.
  if (auto checked = stock_upsert_product_check(input); !checked) return stock_failure(checked.error());
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  std::int64_t id = STOCK_TRY(stock_upsert_product(locked.connection, owner, input));
  // The reply is JSON text, and a bare number is valid JSON: id 12 is sent as 12, without quotes.
  return CommandReply::success(std::to_string(id));
}

// Works in both directions: `archived` is the state wanted, so false brings a product back.
CommandReply archive_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  bool archived = ARG(args.boolean("archived"));
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  if (auto done = stock_archive_product(locked.connection, owner, id, archived); !done)
    return stock_failure(done.error());
  // Success carries no data, but the reply must still be valid JSON, hence the literal null.
  return CommandReply::success("null");
}

// Runs `work(database, services)` with the marketplace services of the
// command and replies its result written by `write`.
template <class Work, class Write>
CommandReply with_market_services(AppContext& context, Work work, Write write) {
  Database* database = STOCK_TRY(stock_database(context));
  // The server and the services are locals of this call, so `work` may use them only while it
  // runs; nothing it returns or starts may keep a reference to them.
  AccountServer server{context.settings.account_server_url, *database};
  const StockMarketServices services = stock_market_services(context, server);
  auto result = work(*database, services);
  if (!result) return stock_failure(result.error());
  return CommandReply::success(write(*result));
}

// Changes the quantity by a signed amount, where set_qty takes the target quantity. Both reply
// through the same writer, so the interface reads one shape.
CommandReply adjust_qty(AppContext& context, const CommandArgs& args) {
  AdjustQtyInput input;
  input.id = ARG(args.integer("id"));
  input.delta = ARG(args.integer("delta"));
  input.reason = ARG(args.optional_text("reason"));
  input.note = ARG(args.optional_text("note"));
  input.location = ARG(args.optional_text("location"));
  // A change of zero is refused here, before the services are built, so it never reaches the stock
  // function.
  if (input.delta == 0) return CommandReply::failure("Podaj wartość różną od zera");
  return with_market_services(
      context, [&](Database& database, const StockMarketServices& services) {
        return stock_adjust_qty(database, services, input);
      },
      qty_change_reply_json);
}

// Zero is an ordinary target here, so there is no check like the one in adjust_qty; the quantity
// is passed on as given.
CommandReply set_qty(AppContext& context, const CommandArgs& args) {
  SetQtyInput input;
  input.id = ARG(args.integer("id"));
  input.qty = ARG(args.integer("qty"));
  input.note = ARG(args.optional_text("note"));
  return with_market_services(
      context, [&](Database& database, const StockMarketServices& services) {
        return stock_set_qty(database, services, input);
      },
      qty_change_reply_json);
}

// The whole list is read into typed items before any work starts, so one malformed item rejects
// the call before stock is touched.
CommandReply bulk_receive(AppContext& context, const CommandArgs& args) {
  auto items = ARG(args.record<std::vector<BulkItem>>("items", arg_reader<std::vector<BulkItem>>()));
  return with_market_services(
      context, [&](Database& database, const StockMarketServices& services) {
        return stock_bulk_receive(database, services, items);
      },
      bulk_receive_reply_json);
}

}  // namespace

// Quick commands run on the window's main loop, so only those that stay within the database are
// registered that way. The three that use marketplace services are tasks, since waiting on them
// there would freeze the window.
void register_stock_catalog_commands(Router& router) {
  router.quick("stock_list_products", list_products);
  router.quick("stock_get_product", get_product);
  router.quick("stock_upsert_product", upsert_product);
  router.quick("stock_archive_product", archive_product);
  router.task("stock_adjust_qty", adjust_qty);
  router.task("stock_set_qty", set_qty);
  router.task("stock_bulk_receive", bulk_receive);
  register_stock_settings_commands(router);
  register_stock_scan_commands(router);
}

}  // namespace kx::stockcore
