// stockcore/catalog/catalog_commands.cpp
#include "stockcore/catalog/catalog_commands.h"

#include <chrono>

#include "lib/router.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/product_commands.h"
#include "stockcore/catalog/stock_frame.h"
#include "stockcore/settings/stock_settings.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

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

CommandReply get_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  stock_deduct_shipped_orders(locked.connection, owner);
  std::int64_t threshold = stock_read_low_threshold(locked.connection, owner);
  ProductCardContext card{context.settings.allegro_site_url,
                          format_rfc3339_utc(context.clock().now_utc() - std::chrono::seconds(2592000))};
  return CommandReply::success(STOCK_TRY(stock_product_card_json(locked.connection, owner, id, threshold, card)));
}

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
  if (auto checked = stock_upsert_product_check(input); !checked) return stock_failure(checked.error());
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  std::int64_t id = STOCK_TRY(stock_upsert_product(locked.connection, owner, input));
  return CommandReply::success(std::to_string(id));
}

CommandReply archive_product(AppContext& context, const CommandArgs& args) {
  std::int64_t id = ARG(args.integer("id"));
  bool archived = ARG(args.boolean("archived"));
  Database* database = STOCK_TRY(stock_database(context));
  std::string owner = STOCK_TRY(account_current_user_id(*database));
  auto locked = STOCK_TRY(stock_lock(*database));
  if (auto done = stock_archive_product(locked.connection, owner, id, archived); !done)
    return stock_failure(done.error());
  return CommandReply::success("null");
}

}  // namespace

void register_stock_catalog_commands(Router& router) {
  router.quick("stock_list_products", list_products);
  router.quick("stock_get_product", get_product);
  router.quick("stock_upsert_product", upsert_product);
  router.quick("stock_archive_product", archive_product);
  register_stock_settings_commands(router);
}

}  // namespace kx::stockcore
