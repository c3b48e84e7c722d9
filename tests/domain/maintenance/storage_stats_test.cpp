#include "domain/maintenance/storage_stats.h"

#include <gtest/gtest.h>

#include <set>

#include "domain/maintenance/maintenance_fixture.h"
#include "domain/maintenance/maintenance_files.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class StorageStatsTest : public MaintenanceFixture {};

TEST_F(StorageStatsTest, AFreshInstallationHasZerosAndNoOldestOrder) {
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats) << stats.error().debug();
  EXPECT_FALSE(fs::exists(labels));
  EXPECT_EQ(stats->labels_bytes, 0u);
  EXPECT_EQ(stats->labels_files, 0u);
  EXPECT_EQ(stats->db_bytes, fs::file_size(data_dir / "dorvantel.db"));
  EXPECT_EQ(stats->orders, 0);
  EXPECT_EQ(stats->order_items, 0);
  EXPECT_EQ(stats->oldest_order, std::nullopt);
  EXPECT_FALSE(stats->tables.empty());
}

TEST_F(StorageStatsTest, CountsAreTheSignedInOwnersOnly) {
  auto a1 = add_order(kOwnerA, {"2024-03-01T00:00:00Z", "2024-02-01T00:00:00Z"}, "2019-01-01T00:00:00Z");
  add_order(kOwnerA, {}, "2024-01-15T00:00:00Z");  // no line: its last change counts
  add_order(kOwnerA, {}, std::nullopt);            // neither: contributes nothing
  add_shipment(kOwnerA, a1, std::nullopt);
  auto b1 = add_order(kOwnerB, {"2001-01-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerB, b1, std::nullopt);
  add_shipment(kOwnerB, b1, std::nullopt);

  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->orders, 3);
  EXPECT_EQ(stats->order_items, 2);
  EXPECT_EQ(stats->shipments, 1);
  EXPECT_EQ(stats->offers, 0);
  EXPECT_EQ(stats->returns, 0);
  EXPECT_EQ(stats->invoices, 0);
  EXPECT_EQ(stats->stock_products, 0);
  // The line time wins over the older last change of the same order.
  EXPECT_EQ(stats->oldest_order, "2024-01-15T00:00:00Z");

  sign_in(kOwnerB);
  stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->orders, 1);
  EXPECT_EQ(stats->shipments, 2);
  EXPECT_EQ(stats->oldest_order, "2001-01-01T00:00:00Z");
}

TEST_F(StorageStatsTest, LabelFolderCountsOnlyTheFilesDirectlyInside) {
  write_label(labels / "a.pdf", 100);
  write_label(labels / "b.pdf", 250);
  write_label(labels / "sub" / "deep.pdf", 1000);
  write_label(data_dir / "elsewhere.pdf", 5000);
  fs::create_symlink(data_dir / "elsewhere.pdf", labels / "link.pdf");
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->labels_files, 2u);
  EXPECT_EQ(stats->labels_bytes, 350u);
}

TEST_F(StorageStatsTest, FileSizesAreZeroWhenAbsent) {
  EXPECT_EQ(file_size_or_zero(data_dir / "no-such.db-wal"), 0u);
  EXPECT_EQ(folder_usage(data_dir / "no-such-folder").files, 0u);
}

TEST_F(StorageStatsTest, TablesAreTheLargestFirstWithIndexesUnderTheirTable) {
  std::string big(3000, 'x');
  for (int index = 0; index < 50; ++index) {
    auto id = add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
    insert("UPDATE orders SET message_to_seller = ?1 WHERE id = ?2", {big, std::to_string(id)});
  }
  exec(*database, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  ASSERT_FALSE(stats->tables.empty());
  EXPECT_LE(stats->tables.size(), 8u);
  EXPECT_EQ(stats->tables.front().name, "orders");
  EXPECT_GT(stats->tables.front().bytes, 50 * 3000);
  std::set<std::string> index_names;
  {
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, "SELECT name FROM sqlite_master WHERE type = 'index'");
    ASSERT_TRUE(statement);
    while (statement->step().value()) index_names.insert(row_get_string(statement->row(), 0).value());
  }
  for (size_t index = 0; index < stats->tables.size(); ++index) {
    EXPECT_EQ(index_names.count(stats->tables[index].name), 0u) << stats->tables[index].name;
    if (index > 0) EXPECT_GE(stats->tables[index - 1].bytes, stats->tables[index].bytes);
  }
}

TEST_F(StorageStatsTest, FailuresAreReportedUnderTheirKeys) {
  sign_out();
  EXPECT_EQ(get_storage_stats(app, *database).error().key, AppErrorKey::ServerNoSession);
  sign_in(kOwnerA);

  AppContext no_folder = app;
  no_folder.data_dir.clear();
  EXPECT_EQ(get_storage_stats(no_folder, *database).error().event, "maintenance.data_dir");

  exec(*database, "DROP TABLE stock_history; DROP TABLE stock_product_locations; DROP TABLE stock_product_offers;"
                  "DROP TABLE return_stock_receipts; DROP TABLE stock_products");
  auto stats = get_storage_stats(app, *database);
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().key, AppErrorKey::Database);
  EXPECT_EQ(stats.error().event, "maintenance.count");
}

}  // namespace
}  // namespace kx::testing
