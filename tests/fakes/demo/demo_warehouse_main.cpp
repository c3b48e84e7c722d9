// kartonix-demo-warehouse <data folder> <owner>
//
// Gives the demo seller a warehouse to try: the starter layout and a few
// products of the demo shops, each with its stock and placements on the
// layout's racks, shelves and pallets (some units left unplaced), all written
// through the stock commands' own bodies. Does nothing when the owner has any
// location or product already, so a data folder the seller has worked in is
// never changed. Run by scripts/demo before the application starts.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "db/setup.h"
#include "db/statement.h"
#include "stockcore/catalog/product_commands.h"
#include "stockcore/placements/placement_commands.h"
#include "stockcore/warehouse/starter_layout.h"
#include "support/time.h"

namespace {

using namespace kx;

// The code must be that of a location the starter layout creates, since nothing else here adds
// locations.
struct DemoPlacement {
  const char* code;
  std::int64_t qty;
};

// The quantity is the whole stock of the product and the placements divide it up, so their sum
// should not exceed it; what is left over is the unplaced part.
struct DemoProduct {
  const char* sku;
  const char* ean;
  const char* name;
  const char* unit_value;
  std::int64_t qty;
  std::vector<DemoPlacement> placements;
};

// The first mug has 36 units, 20 and 12 of them placed, which leaves 4 unplaced; the enamel mug
// has no placement at all. The SKUs are the ones used in demo_return_orders.cpp, and
// kartonix-demo-returns looks for them here to decide whether a case can be restocked.
const std::vector<DemoProduct>& demo_products() {
  static const std::vector<DemoProduct> products = {
      {"CER-KUB-350",
       "5901234560011",
       "Kubek ceramiczny 350 ml, szkliwo błękitne",
       "24.50",
       36,
       {{"H1-R01-1", 20}, {"H1-R01-2", 12}}},
      {"CER-TAL-20", "5901234560028", "Talerz deserowy 20 cm, ręcznie malowany", "19.50", 24, {{"H1-R02-1", 24}}},
      {"CER-MIS-600", "5901234560035", "Miska na płatki 600 ml, grafitowa", "22.00", 18, {{"H1-R02-3", 10}}},
      {"CER-DZB-12", "5901234560042", "Dzbanek do herbaty 1,2 l z sitkiem", "64.00", 6, {{"H1-R03-2", 6}}},
      {"CER-SPO-6", "5901234560059", "Zestaw 6 spodków espresso", "44.00", 9, {{"H1-P01", 9}}},
      {"CER-WAZ-25", "5901234560066", "Wazon ceramiczny 25 cm, biały mat", "39.00", 4, {{"H1-R04-4", 4}}},
      {"KUB-TERM-450",
       "5901234560073",
       "Kubek termiczny 450 ml, stal nierdzewna",
       "29.00",
       50,
       {{"H2-R01", 30}, {"H1-P02", 15}}},
      {"KUB-LATTE-4", "5901234560080", "Zestaw 4 kubków latte 400 ml", "59.00", 12, {{"H2-P01", 12}}},
      {"KUB-EMAL", "5901234560097", "Kubek emaliowany turystyczny", "14.50", 2, {}},
  };
  return products;
}

}  // namespace

// Checks that the owner's warehouse is empty, then writes the layout, the products and their
// placements in that order. It stops at the first failure with exit code 1; wrong arguments give
// 2.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kartonix-demo-warehouse <data folder> <owner>\n");
    return 2;
  }
  const std::string owner = argv[2];
  // The same database file that kartonix-demo-returns opens, so both must be given the same data
  // folder.
  auto database = db_open_and_migrate(std::filesystem::path(argv[1]) / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "demo warehouse: %s\n", database.error().debug().c_str());
    return 1;
  }
  // Held until main returns, so the check for existing data and the writes that follow it run
  // under one lock. The stock calls below therefore work on this connection.
  auto locked = (*database)->lock();
  sqlite3* connection = locked.connection;
  // Read once, so the layout, products and placements all get the same time.
  const WallTime now = system_clock_source().now_utc();
  // The two counts are added, so a single location or a single product is enough to leave the
  // warehouse alone.
  auto existing = db_query_i64(connection,
                               "SELECT (SELECT COUNT(*) FROM stock_locations WHERE owner = ?1) + "
                               "(SELECT COUNT(*) FROM stock_products WHERE owner = ?1)",
                               owner);
  // A failed query must not pass for a count of zero, which would start the seeding.
  if (!existing) {
    std::fprintf(stderr, "demo warehouse: %s\n", existing.error().message.c_str());
    return 1;
  }
  // Ends with 0, so running the demo script again on the same folder counts as success.
  if (*existing > 0) {
    std::printf("demo warehouse: kept the warehouse already there\n");
    return 0;
  }
  // Has to come before the products, because their placements name locations of this layout.
  if (auto layout = stockcore::stock_create_starter_layout_on(connection, owner, now); !layout) {
    std::fprintf(stderr, "demo warehouse: %s\n", stockcore::stock_failure_text(layout.error()).c_str());
    return 1;
  }
  for (const auto& product : demo_products()) {
    // A new input for each product, so no field carries over from the one before.
    stockcore::UpsertProductInput input;
    input.sku = product.sku;
    input.ean = product.ean;
    input.name = product.name;
    input.unit_value = product.unit_value;
    input.initial_qty = product.qty;
    // Saves the product with its full stock and gives back its id, which the placements below
    // need.
    auto id = stockcore::stock_upsert_product(connection, owner, input, now);
    if (!id) {
      std::fprintf(stderr, "demo warehouse: %s: %s\n", product.sku, stockcore::stock_failure_text(id.error()).c_str());
      return 1;
    }
    // Does nothing for a product with an empty list, whose units then all stay unplaced.
    for (const auto& placement : product.placements) {
      auto placed = stockcore::stock_set_placement_on(connection, owner, *id, placement.code, placement.qty, now);
      if (!placed) {
        std::fprintf(stderr, "demo warehouse: %s at %s: %s\n", product.sku, placement.code,
                     stockcore::stock_failure_text(placed.error()).c_str());
        return 1;
      }
    }
  }
  std::printf("demo warehouse: the starter layout with %zu products\n", demo_products().size());
  return 0;
}
