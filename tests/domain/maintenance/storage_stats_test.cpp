/*
 * Checks the storage figures against a real database file and label folder. Row counts and the
 * oldest order cover the signed-in owner, while table sizes cover the whole database. Two
 * reference helpers work out the table sizes and the oldest order with one plain query each, and
 * tests compare get_storage_stats with them after inserts, writes from a second connection and
 * compaction. A transaction test calls storage_top_tables directly on a connection it has already
 * locked.
 */
#include "domain/maintenance/storage_stats.h"

#include <gtest/gtest.h>

#include <set>

#include "domain/maintenance/maintenance_files.h"
#include "domain/maintenance/maintenance_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

class StorageStatsTest : public MaintenanceFixture {};

TEST_F(StorageStatsTest, AFreshInstallationHasZerosAndNoOldestOrder) {
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats) << stats.error().debug();
  // Checked after the call: a missing label folder has to count as zero, and reading the figures
  // must not create it.
  EXPECT_FALSE(fs::exists(labels));
  EXPECT_EQ(stats->labels_bytes, 0u);
  EXPECT_EQ(stats->labels_files, 0u);
  EXPECT_EQ(stats->db_bytes, fs::file_size(data_dir / "dorvantel.db"));
  EXPECT_EQ(stats->orders, 0);
  EXPECT_EQ(stats->order_items, 0);
  EXPECT_EQ(stats->oldest_order, std::nullopt);
  // Even without rows, the tables of the schema occupy pages, so the list isn't empty.
  EXPECT_FALSE(stats->tables.empty());
}

TEST_F(StorageStatsTest, CountsAreTheSignedInOwnersOnly) {
  // The earliest line, February 1, stands for this order, and its change from 2019 is ignored. The
  // next order offers January 15, which is therefore the oldest for owner A. Mixing up the two
  // times would give 2019, and forgetting the owner would give 2001.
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
  // The link leads to a regular file of 5000 bytes. Following it would give 3 files and 5350
  // bytes, and descending into sub would add another 1000; only 100 + 250 = 350 is right.
  fs::create_symlink(data_dir / "elsewhere.pdf", labels / "link.pdf");
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->labels_files, 2u);
  EXPECT_EQ(stats->labels_bytes, 350u);
}

TEST_F(StorageStatsTest, FileSizesAreZeroWhenAbsent) {
  // A missing file is an ordinary state here, since a WAL file needn't exist, so it reads as zero
  // instead of an error.
  EXPECT_EQ(file_size_or_zero(data_dir / "no-such.db-wal"), 0u);
  EXPECT_EQ(folder_usage(data_dir / "no-such-folder").files, 0u);
}

TEST_F(StorageStatsTest, TablesAreTheLargestFirstWithIndexesUnderTheirTable) {
  // Fifty messages of 3000 bytes put at least 150000 bytes of text into orders, enough to make it
  // the largest table whatever the empty schema takes up.
  std::string big(3000, 'x');
  for (int index = 0; index < 50; ++index) {
    auto id = add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
    insert("UPDATE orders SET message_to_seller = ?1 WHERE id = ?2", {big, std::to_string(id)});
  }
  // Moves the pages from the WAL into the database file and cuts the WAL to nothing, so the sizes
  // are read from a settled file.
  exec(*database, "PRAGMA wal_checkpoint(TRUNCATE)");
  auto stats = get_storage_stats(app, *database);
  ASSERT_TRUE(stats);
  ASSERT_FALSE(stats->tables.empty());
  EXPECT_LE(stats->tables.size(), 8u);
  EXPECT_EQ(stats->tables.front().name, "orders");
  EXPECT_GT(stats->tables.front().bytes, 50 * 3000);
  std::set<std::string> index_names;
  {
    // The lock is declared before the statement, so the statement is destroyed first, while the
    // connection is still held. The block ends both before the checks below.
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, "SELECT name FROM sqlite_master WHERE type = 'index'");
    ASSERT_TRUE(statement);
    while (statement->step().value()) index_names.insert(row_get_string(statement->row(), 0).value());
  }
  for (size_t index = 0; index < stats->tables.size(); ++index) {
    // SQLite stores an index as a b-tree under its own name. Its pages must be added to its table,
    // so no index name may appear in the list.
    EXPECT_EQ(index_names.count(stats->tables[index].name), 0u) << stats->tables[index].name;
    if (index > 0) EXPECT_GE(stats->tables[index - 1].bytes, stats->tables[index].bytes);
  }
}

// The straightforward statements of the figures: dbstat one row per page,
// and one pass over every order of the owner.
std::vector<TableSize> plain_top_tables(sqlite3* connection) {
  // For an index, tbl_name is the table it belongs to, which folds its pages into that table. The
  // schema table has no row describing itself, so the left join and COALESCE keep its pages under
  // the name dbstat gives. The limit of 8 matches the list being tested.
  std::vector<TableSize> tables;
  auto statement =
      Statement::prepare(connection,
                         "SELECT COALESCE(m.tbl_name, d.name) AS tbl, SUM(d.pgsize) AS bytes FROM dbstat d "
                         "LEFT JOIN sqlite_master m ON m.name = d.name GROUP BY tbl ORDER BY bytes DESC "
                         "LIMIT 8");
  EXPECT_TRUE(statement);
  // EXPECT_TRUE doesn't stop the helper, so the loop tests the statement again before stepping it.
  while (statement && statement->step().value())
    tables.push_back(TableSize{row_get_string(statement->row(), 0).value(), row_get_i64(statement->row(), 1).value()});
  return tables;
}

// The temporary lock lives until the full expression ends, which covers the whole query. Code that
// already holds the lock uses the overload above.
std::vector<TableSize> plain_top_tables(Database& database) { return plain_top_tables(database.lock().connection); }

std::optional<std::string> plain_oldest_order(Database& database, const std::string& owner) {
  auto locked = database.lock();
  // The inner MIN picks the earliest line, and COALESCE turns to the last change only when there
  // is none. The outer MIN skips orders with neither. An aggregate without GROUP BY returns one
  // row even for no orders, so the step succeeds and the value is null.
  auto statement =
      Statement::prepare(locked.connection,
                         "SELECT MIN(COALESCE((SELECT MIN(oi.bought_at) FROM order_items oi WHERE "
                         "oi.order_db_id = o.id), o.external_updated_at)) FROM orders o WHERE o.owner = ?1");
  EXPECT_TRUE(statement && statement->bind_all(owner));
  EXPECT_TRUE(statement->step().value());
  return row_get_opt_string(statement->row(), 0).value();
}

TEST_F(StorageStatsTest, OldestOrderIsTheEarliestLineElseLastChangeOverAllOrders) {
  struct Order {
    std::vector<std::string> bought_at;
    std::optional<std::string> external_updated_at;
  };
  // The times share one fixed-width format, so comparing them as text is comparing them in time.
  // Two cases lie close to the edge: a change at 2024-03-01T00:00:01Z loses to a line one second
  // earlier, while one at 2023-12-31T23:59:59Z beats the line.
  struct Case {
    const char* what;
    std::vector<Order> orders;
    std::optional<std::string> oldest;
  } cases[] = {
      {"no order", {}, std::nullopt},
      {"lines only",
       {{{"2024-03-01T00:00:00Z", "2024-02-01T00:00:00Z"}, "2019-01-01T00:00:00Z"}},
       "2024-02-01T00:00:00Z"},
      {"an order without lines changed before every line",
       {{{"2024-03-01T00:00:00Z"}, std::nullopt}, {{}, "2023-12-31T23:59:59Z"}, {{}, "2024-05-01T00:00:00Z"}},
       "2023-12-31T23:59:59Z"},
      {"an order without lines changed after the first line",
       {{{"2024-03-01T00:00:00Z"}, std::nullopt}, {{}, "2024-03-01T00:00:01Z"}},
       "2024-03-01T00:00:00Z"},
      {"only orders without lines",
       {{{}, "2022-06-01T00:00:00Z"}, {{}, "2021-06-01T00:00:00Z"}},
       "2021-06-01T00:00:00Z"},
      {"neither a line nor a change", {{{}, std::nullopt}}, std::nullopt},
  };
  // An older line and an older change of another owner never count.
  add_order(kOwnerB, {"2000-01-01T00:00:00Z"}, std::nullopt);
  add_order(kOwnerB, {}, "2000-01-01T00:00:00Z");
  int number = 0;
  for (const auto& c : cases) {
    // Orders of earlier cases stay in the database, so a fresh owner per case keeps them out of
    // the result.
    std::string owner = "owner-case-" + std::to_string(++number);
    for (const auto& order : c.orders) add_order(owner, order.bought_at, order.external_updated_at);
    sign_in(owner);
    auto stats = get_storage_stats(app, *database);
    ASSERT_TRUE(stats) << c.what;
    EXPECT_EQ(stats->oldest_order, c.oldest) << c.what;
    // The written value above guards against both queries being wrong in the same way; this check
    // ties the result to the plain definition.
    EXPECT_EQ(stats->oldest_order, plain_oldest_order(*database, owner)) << c.what;
  }
}

TEST_F(StorageStatsTest, TableSizesFollowEveryChangeOfTheFile) {
  auto first = get_storage_stats(app, *database);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tables, plain_top_tables(*database));
  // A repeated call with no change in between must give the same list.
  EXPECT_EQ(get_storage_stats(app, *database)->tables, first->tables);  // nothing changed

  for (int index = 0; index < 200; ++index) add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
  auto grown = get_storage_stats(app, *database);
  ASSERT_TRUE(grown);
  // Shows that the inserts really moved the sizes. Without it, the comparison with the plain query
  // could pass on an unchanged file.
  EXPECT_NE(grown->tables, first->tables);
  EXPECT_EQ(grown->tables, plain_top_tables(*database));

  // Written by another connection.
  sqlite3* other = nullptr;
  // SQLite counts changed rows per connection, so the connection under test can't notice this
  // write through its own counters. The printf makes a text of 5000 letters for each order.
  ASSERT_EQ(sqlite3_open((data_dir / "dorvantel.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "UPDATE orders SET message_to_seller = printf('%.5000c', 'x')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // Closed before the next read, so no second handle stays open on the file.
  sqlite3_close(other);
  auto written = get_storage_stats(app, *database);
  ASSERT_TRUE(written);
  EXPECT_NE(written->tables, grown->tables);
  EXPECT_EQ(written->tables, plain_top_tables(*database));

  // Compacted.
  exec(*database, "UPDATE orders SET message_to_seller = NULL; VACUUM");
  // VACUUM rebuilds the file and packs the rows, so sizes must be able to go down as well as up.
  auto compacted = get_storage_stats(app, *database);
  ASSERT_TRUE(compacted);
  EXPECT_NE(compacted->tables, written->tables);
  EXPECT_EQ(compacted->tables, plain_top_tables(*database));
}

// Inside a transaction the sizes are those the connection sees, its own
// changes not yet committed included; a reader of the committed file
// would miss them.
TEST_F(StorageStatsTest, TableSizesInsideATransactionIncludeItsChanges) {
  for (int index = 0; index < 50; ++index) add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
  auto committed = get_storage_stats(app, *database);
  ASSERT_TRUE(committed);
  // Held to the end of the test, which is why the sizes below are asked for by connection and not
  // through the database object.
  auto locked = database->lock();
  ASSERT_EQ(sqlite3_exec(locked.connection, "BEGIN; UPDATE orders SET message_to_seller = printf('%.20000c', 'x')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The open update adds 50 * 20000 = 1000000 bytes of text that only this connection can see.
  std::vector<TableSize> inside = storage_top_tables(locked.connection);
  EXPECT_EQ(inside, plain_top_tables(locked.connection));
  EXPECT_NE(inside, committed->tables);
  ASSERT_EQ(sqlite3_exec(locked.connection, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  // After the rollback the sizes must be the committed ones again; a result kept from inside the
  // transaction would fail here.
  EXPECT_EQ(storage_top_tables(locked.connection), committed->tables);
}

TEST_F(StorageStatsTest, FailuresAreReportedUnderTheirKeys) {
  sign_out();
  EXPECT_EQ(get_storage_stats(app, *database).error().key, AppErrorKey::ServerNoSession);
  // The later failures lie behind the session check, so an owner has to be signed in again to
  // reach them.
  sign_in(kOwnerA);

  AppContext no_folder = app;
  no_folder.data_dir.clear();
  EXPECT_EQ(get_storage_stats(no_folder, *database).error().event, "maintenance.data_dir");

  // With these tables gone, a count can't run. The whole call must then fail instead of returning
  // zero for that figure beside valid ones.
  exec(*database,
       "DROP TABLE stock_history; DROP TABLE stock_product_locations; DROP TABLE stock_product_offers;"
       "DROP TABLE return_stock_receipts; DROP TABLE stock_products");
  auto stats = get_storage_stats(app, *database);
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().key, AppErrorKey::Database);
  EXPECT_EQ(stats.error().event, "maintenance.count");
}

}  // namespace
}  // namespace kx::testing
