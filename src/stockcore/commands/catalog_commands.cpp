// stockcore/commands/catalog_commands.cpp
#include "stockcore/commands/catalog_commands.h"

#include <chrono>

#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/product_commands.h"
#include "stockcore/commands/quantity_commands.h"
#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/market_services.h"
#include "stockcore/settings/stock_settings.h"
#include "stockcore/warehouse/scan_receive.h"
#include "support/json/json.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

// Reads the clock anew at each call. The handlers call it inside their work lambdas, so the stamp
// is taken when the work runs, not when the arguments were read.
WallTime now_of(AppContext& context) { return context.clock().now_utc(); }

// An absent includeArchived counts as false. The lambda returns finished JSON text, so
// stock_text_reply has nothing left to serialise.
CommandReply list_products(AppContext& context, const CommandArgs& args) {
  bool include_archived = ARG(args.optional_boolean("includeArchived")).value_or(false);
  return stock_text_reply(
      with_owner_connection(context, "stock.products.database_lock",
                            [&](sqlite3* connection, const std::string& owner) -> StockResult<std::string> {
                              // A read that writes first: shipped orders are taken off before the
                              // list is built, so its quantities already reflect them. No outcome
                              // is checked here, so the list is read whatever the deduction did.
                              stock_deduct_shipped_orders(connection, owner, now_of(context));
                              std::int64_t threshold = stock_read_low_threshold(connection, owner);
                              return stock_product_list_json(connection, owner, include_archived, threshold);
                            }));
}

CommandReply get_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  return stock_text_reply(
      with_owner_connection(context, "stock.product.database_lock",
                            [&](sqlite3* connection, const std::string& owner) -> StockResult<std::string> {
                              // One reading of the clock serves both the deduction and the card's
                              // cut-off below, so the two cannot disagree.
                              const WallTime now = now_of(context);
                              stock_deduct_shipped_orders(connection, owner, now);
                              std::int64_t threshold = stock_read_low_threshold(connection, owner);
                              // The cut-off lies 2592000 seconds back, which is 30 × 86400, so 30
                              // days before now, written as UTC text.
                              ProductCardContext card{context.settings.allegro_site_url,
                                                      format_rfc3339_utc(now - std::chrono::seconds(2592000))};
                              return stock_product_card_json(connection, owner, id, threshold, card);
                            }));
}

// The arguments are all read into one input before the connection is asked for, so the lock is not
// held while they are parsed.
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
  // Checked ahead of with_owner_connection: a refused input takes no lock and its text is returned
  // even when nobody is signed in.
  if (auto checked = stock_upsert_product_check(input); !checked) return stock_failure_reply(checked.error());
  auto id = with_owner_connection(context, "stock.product.upsert.database_lock",
                                  [&](sqlite3* connection, const std::string& owner) -> StockResult<std::int64_t> {
                                    return stock_upsert_product(connection, owner, input, now_of(context));
                                  });
  // The reply is the bare id in decimal, which is already valid JSON: product 42 gives 42, not an
  // object.
  return stock_reply(id, [](std::int64_t written) { return CommandReply::success(std::to_string(written)); });
}

CommandReply archive_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  bool archived = ARG(args.boolean("archived"));
  // The work yields only a status, so success has no value to report and goes out through the null
  // reply.
  return stock_null_reply(with_owner_connection(context, "stock.product.archive.database_lock",
                                                [&](sqlite3* connection, const std::string& owner) -> StockStatus {
                                                  return stock_archive_product(connection, owner, id, archived,
                                                                               now_of(context));
                                                }));
}

// Runs `work(database, services)` with the marketplace services of the
// command and replies its result written by `write`.
template <class Work, class Write>
CommandReply with_market_services(AppContext& context, const StockMarketSource& market, Work work, Write write) {
  // Takes no lock itself. The work gets the Database, locks it for its own database part and
  // releases it before pushing; locking here would hold it across the marketplace requests.
  auto database = database_of(context, "stock.market.database");
  if (!database) return stock_failure_reply(std::move(database).error());
  // Held in a local until the reply is built, because the work receives the services by reference
  // and uses them during the pushes.
  const auto services = market(context, **database);
  // `write` runs only on a value; a refusal or step failure is turned into the reply by
  // stock_reply.
  return stock_reply(work(**database, *services),
                     [&](const auto& value) { return CommandReply::success(write(value)); });
}

CommandReply adjust_qty(AppContext& context, const CommandArgs& args, const StockMarketSource& market) {
  AdjustQtyInput input;
  input.id = ARG(args.integer("id"));
  input.delta = ARG(args.integer("delta"));
  input.reason = ARG(args.optional_text("reason"));
  input.note = ARG(args.optional_text("note"));
  input.location = ARG(args.optional_text("location"));
  // Turned away before the database is looked up or the services are built. stock_adjust_qty
  // repeats the check for callers that do not come through this command.
  if (input.delta == 0) return stock_failure_reply(StockRefusal::of(StockRefusalKind::ZeroChange));
  return with_market_services(
      context, market,
      [&](Database& database, const StockMarketServices& services) {
        return stock_adjust_qty(database, services, input, now_of(context));
      },
      qty_change_reply_json);
}

// Unlike adjust_qty this has no zero check of its own: qty is the counted total, not a change, and
// stock_set_qty judges its range.
CommandReply set_qty(AppContext& context, const CommandArgs& args, const StockMarketSource& market) {
  SetQtyInput input;
  input.id = ARG(args.integer("id"));
  input.qty = ARG(args.integer("qty"));
  input.note = ARG(args.optional_text("note"));
  return with_market_services(
      context, market,
      [&](Database& database, const StockMarketServices& services) {
        return stock_set_qty(database, services, input, now_of(context));
      },
      qty_change_reply_json);
}

CommandReply bulk_receive(AppContext& context, const CommandArgs& args, const StockMarketSource& market) {
  // The list is parsed as a whole before any work starts. The lambda may capture it by reference
  // because with_market_services runs the work before it returns.
  auto items = ARG(args.record<std::vector<BulkItem>>("items", arg_reader<std::vector<BulkItem>>()));
  return with_market_services(
      context, market,
      [&](Database& database, const StockMarketServices& services) {
        return stock_bulk_receive(database, services, items, now_of(context));
      },
      bulk_receive_reply_json);
}

}  // namespace

// The first four commands only touch the database; the three quantity commands also wait for
// marketplaces, so they are registered as tasks to keep those requests off the event loop.
void register_stock_catalog_commands(Router& router, StockMarketSource market) {
  router.quick("stock_list_products", list_products);
  router.quick("stock_get_product", get_product);
  router.quick("stock_upsert_product", upsert_product);
  router.quick("stock_archive_product", archive_product);
  // `market` is captured by value: the handler is called after this function has returned, when a
  // reference to its parameter would dangle. The same holds for the two tasks below.
  router.task("stock_adjust_qty",
              [market](AppContext& context, const CommandArgs& args) { return adjust_qty(context, args, market); });
  router.task("stock_set_qty",
              [market](AppContext& context, const CommandArgs& args) { return set_qty(context, args, market); });
  router.task("stock_bulk_receive",
              [market](AppContext& context, const CommandArgs& args) { return bulk_receive(context, args, market); });
  // The settings and scan commands are registered from here too, so registering them elsewhere as
  // well would do it twice.
  register_stock_settings_commands(router);
  register_stock_scan_commands(router);
}

}  // namespace kx::stockcore
