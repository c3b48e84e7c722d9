#include "db/migrate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/schema_shape.h"
#include "db/settings.h"
#include "db/temp_database.h"

namespace kx {
namespace {

using testing::exec;
using testing::query_i64;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the fixture files, in order, into a new database file with a plain
// connection, as the earlier program version left it.
void write_fixture(const std::filesystem::path& file, const std::vector<const char*>& fixtures) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
  sqlite3_exec(connection, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  for (const char* name : fixtures) {
    std::string sql = read_file(std::string(KX_SOURCE_DIR) + "/tests/db/fixtures/" + name);
    char* message = nullptr;
    int rc = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << name << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  sqlite3_close(connection);
}

std::string text_of(Database& database, const std::string& sql) {
  auto locked = database.lock();
  auto statement = Statement::prepare(locked.connection, sql);
  EXPECT_TRUE(statement) << sql;
  if (!statement || !statement->step().value_or(false)) return "<no row>";
  std::string out;
  for (int column = 0; column < sqlite3_column_count(statement->raw()); ++column) {
    if (column) out += "|";
    const unsigned char* text = sqlite3_column_text(statement->raw(), column);
    out += text ? reinterpret_cast<const char*>(text) : "NULL";
  }
  return out;
}

// Every row of `sql`, each row's columns joined by '|', rows by ';'.
std::string rows_of(Database& database, const std::string& sql) {
  auto locked = database.lock();
  auto statement = Statement::prepare(locked.connection, sql);
  EXPECT_TRUE(statement) << sql << ": " << (statement ? "" : statement.error().message);
  std::string out;
  while (statement && statement->step().value_or(false)) {
    if (!out.empty()) out += ";";
    for (int column = 0; column < sqlite3_column_count(statement->raw()); ++column) {
      if (column) out += "|";
      const unsigned char* text = sqlite3_column_text(statement->raw(), column);
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
  }
  return out;
}

std::string master_of(Database& database) {
  return rows_of(database, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

class Migration : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::filesystem::path file = folder.path() / "dorvantel.db";

  std::set<std::string> fresh_shape() {
    testing::TempFolder other;
    auto database = testing::open_migrated(other.path() / "fresh.db");
    return testing::schema_shape(*database);
  }
};

TEST_F(Migration, FreshFileGetsEveryMigrationAndRepairFlag) {
  auto database = testing::open_migrated(file);
  ASSERT_TRUE(database);
  std::string expected;
  for (int version = 1; version <= kMigrationCount; ++version)
    expected += (version > 1 ? ";" : "") + std::to_string(version) + "|" + std::string(db_migration_name(version));
  EXPECT_EQ(rows_of(*database, "SELECT version, name FROM schema_migrations ORDER BY version"), expected);
  EXPECT_EQ(rows_of(*database, "SELECT key FROM app_settings WHERE value IS NOT NULL AND value <> '' ORDER BY key"),
            "orphans_purged_v1;pickups_migrated_v1;shipments_migrated_v1;stock_placements_v1");
  // Columns appended by steps follow the CREATE TABLE's last column.
  EXPECT_EQ(rows_of(*database, "SELECT name FROM pragma_table_info('integrations') WHERE cid >= 18 ORDER BY cid"),
            "expires_at;display_name;last_offer_event_id;last_offer_event_polled_at;last_offer_full_sync_at");
  EXPECT_EQ(query_i64(*database,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_orders_owner_status', "
                      "'idx_orders_external_updated')"),
            0);
  EXPECT_EQ(query_i64(*database, "PRAGMA foreign_keys"), 1);
}

TEST_F(Migration, NewSchemaKeepsItsKeysAndDefaults) {
  auto database = testing::open_migrated(file);
  exec(*database,
       "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
       "(1, 'a', 'e', 'allegro', 'u1'), (2, 'a', 'e', 'allegro', 'u2'), (3, 'b', 'e', 'allegro', 'u1');"
       "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id) VALUES "
       "('u1', 1, 'allegro', 'allegro_wza', 'S1');"
       "INSERT INTO pickups (login, owner, provider, pickup_id) VALUES ('a', 'u1', 'p', NULL), ('a', 'u1', 'p', NULL),"
       " ('a', 'u1', 'p', 'X');"
       "INSERT INTO stock_locations (owner, kind, name, code, created_at) VALUES ('u1', 'rack', 'R', 'R1', 'now');");
  EXPECT_EQ(text_of(*database, "SELECT status, origin FROM shipments"), "CREATED|LOCAL");
  EXPECT_EQ(text_of(*database,
                    "SELECT color, capacity, pickable, priority, pos_x, pos_y, width, height, shape, rotation "
                    "FROM stock_locations"),
            "#6c5fc7|0|1|100|0.0|0.0|30.0|24.0|rect|0.0");
  auto locked = database->lock();
  for (const char* refused : {
           "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES ('a', 'e', 'allegro', "
           "'u1')",
           "INSERT INTO pickups (login, owner, provider, pickup_id) VALUES ('a', 'u1', 'p', 'X')",
           "INSERT INTO stock_locations (owner, kind, name, code, created_at) VALUES ('u1', 'shelf', 'S', 'S1', 'n')",
       }) {
    auto status = db_exec(locked.connection, refused);
    EXPECT_FALSE(status) << refused;
  }
}

struct LegacyCase {
  const char* name;
  std::vector<const char*> fixtures;
  // Lines of the upgraded file's shape that a new file lacks, and the other
  // way round: the differences between the two roads that the stored format
  // itself keeps.
  std::set<std::string> only_upgraded;
  std::set<std::string> only_fresh;
};

const std::string kRebuildIndexOwner =
    "index orders idx_orders_owner_status unique=0 (owner,local_status,fulfillment_status,status,)";
const std::string kRebuildIndexUpdated =
    "index orders idx_orders_external_updated unique=0 (owner,external_updated_at,)";

std::vector<LegacyCase> legacy_cases() {
  return {
      {"v0 legacy accounts only",
       {"v0_allegro_accounts.sql"},
       {kRebuildIndexOwner, kRebuildIndexUpdated,
        // pickups.provider was added to an old table without NOT NULL.
        "column pickups.provider type=TEXT notnull=0 default='allegro_wza' pk=0",
        // The old warehouse map keeps its sort_order column.
        "column stock_locations.sort_order type=INTEGER notnull=1 default=0 pk=0"},
       {"column pickups.provider type=TEXT notnull=1 default='allegro_wza' pk=0",
        // parent_id added to an old map table carries no foreign key.
        "foreign key stock_locations(parent_id) -> stock_locations(id) on update NO ACTION on delete RESTRICT"}},
      {"v1 integrations beside the legacy table",
       {"v1_integrations_owner.sql"},
       {kRebuildIndexOwner, kRebuildIndexUpdated,
        "column pickups.provider type=TEXT notnull=0 default='allegro_wza' pk=0"},
       {"column pickups.provider type=TEXT notnull=1 default='allegro_wza' pk=0"}},
      {"v2 journal 1 to 3", {"v2_journal_1_to_3.sql"}, {kRebuildIndexOwner, kRebuildIndexUpdated}, {}},
      {"v3 journal 1 to 10",
       {"v2_journal_1_to_3.sql", "v3_journal_4_to_10.sql"},
       {kRebuildIndexOwner, kRebuildIndexUpdated},
       {}},
  };
}

TEST_F(Migration, EveryEarlierShapeEndsInTheNewSchema) {
  auto fresh = fresh_shape();
  for (const auto& legacy : legacy_cases()) {
    SCOPED_TRACE(legacy.name);
    testing::TempFolder scratch;
    auto path = scratch.path() / "dorvantel.db";
    write_fixture(path, legacy.fixtures);
    auto database = testing::open_migrated(path);
    ASSERT_TRUE(database);
    auto upgraded = testing::schema_shape(*database);
    EXPECT_EQ(testing::minus(upgraded, fresh), legacy.only_upgraded);
    EXPECT_EQ(testing::minus(fresh, upgraded), legacy.only_fresh);
    EXPECT_EQ(rows_of(*database, "SELECT COUNT(*), MIN(version), MAX(version) FROM schema_migrations"),
              std::to_string(kMigrationCount) + "|1|" + std::to_string(kMigrationCount));
    EXPECT_EQ(rows_of(*database, "PRAGMA foreign_key_check"), "");
    EXPECT_EQ(rows_of(*database, "PRAGMA integrity_check"), "ok");
  }
}

TEST_F(Migration, SecondStartChangesNothing) {
  for (const auto& legacy : legacy_cases()) {
    SCOPED_TRACE(legacy.name);
    testing::TempFolder scratch;
    auto path = scratch.path() / "dorvantel.db";
    write_fixture(path, legacy.fixtures);
    std::string master, journal, settings, counts;
    const std::string kCounts =
        "SELECT (SELECT COUNT(*) FROM orders), (SELECT COUNT(*) FROM shipments), (SELECT COUNT(*) FROM "
        "pickup_shipments), (SELECT COUNT(*) FROM stock_product_locations), (SELECT COUNT(*) FROM integrations)";
    {
      auto first = testing::open_migrated(path);
      master = master_of(*first);
      journal = rows_of(*first, "SELECT * FROM schema_migrations ORDER BY version");
      settings = rows_of(*first, "SELECT * FROM app_settings ORDER BY key");
      counts = rows_of(*first, kCounts);
    }
    auto second = testing::open_migrated(path);
    EXPECT_EQ(master_of(*second), master);
    EXPECT_EQ(rows_of(*second, "SELECT * FROM schema_migrations ORDER BY version"), journal);
    EXPECT_EQ(rows_of(*second, "SELECT * FROM app_settings ORDER BY key"), settings);
    EXPECT_EQ(rows_of(*second, kCounts), counts);
  }
  // And a new file.
  { auto first = testing::open_migrated(file); }
  std::string master;
  {
    auto again = testing::open_migrated(file);
    master = master_of(*again);
  }
  auto third = testing::open_migrated(file);
  EXPECT_EQ(master_of(*third), master);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

class LegacyData : public Migration {
 protected:
  std::shared_ptr<Database> upgrade(const std::vector<const char*>& fixtures) {
    write_fixture(file, fixtures);
    return testing::open_migrated(file);
  }
};

TEST_F(LegacyData, OldestShapeIsMovedIntoTheNewTables) {
  auto database = upgrade({"v0_allegro_accounts.sql"});
  ASSERT_TRUE(database);
  // The legacy table became integrations, allegro_id became integration_id.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'allegro_accounts'"), 0);
  EXPECT_EQ(rows_of(*database,
                    "SELECT id, integration_id, login, platform, collect_orders, access_token FROM integrations "
                    "ORDER BY id"),
            "1|allegro-1|sklep_a|allegro|1|tok-a;2|allegro-2|sklep_b|allegro|1|tok-b");
  // Orders keep their ids; empty or missing marketplace reads 'allegro', a
  // missing owner ''; canonical statuses come from the status words.
  EXPECT_EQ(rows_of(*database,
                    "SELECT id, marketplace, owner, canonical_status, canonical_fulfillment_status FROM orders "
                    "ORDER BY id"),
            "1|allegro||PENDING_PAYMENT|SHIPPED;2|allegro||CANCELED|DELIVERED;7|allegro||CONFIRMED|UNFULFILLED");
  EXPECT_EQ(rows_of(*database, "SELECT order_db_id FROM order_items ORDER BY order_db_id"), "1;2;7");
  // Orphaned detail rows are gone; referenced ones stay.
  EXPECT_EQ(rows_of(*database, "SELECT id FROM buyers ORDER BY id"), "1;2");
  EXPECT_EQ(rows_of(*database, "SELECT id FROM payment_details"), "1");
  // Duplicate pickups: the smallest id stays; its list moves to pickup_shipments.
  EXPECT_EQ(rows_of(*database, "SELECT id, owner, provider FROM pickups ORDER BY id"),
            "1||allegro_wza;3||allegro_wza;4||allegro_wza");
  EXPECT_EQ(
      rows_of(*database, "SELECT pickup_db_id, provider, external_shipment_id FROM pickup_shipments ORDER BY 1, 3"),
      "1|allegro_wza|S1;1|allegro_wza|S2;3|allegro_wza|S4");
  // The old map's sort order becomes the priority.
  EXPECT_EQ(rows_of(*database, "SELECT code, priority FROM stock_locations ORDER BY id"), "M|5;R1|100");
  // A stock table that lacked qty and location still starts; its products
  // have no place, so no placement is made, and the flag is set.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_product_locations"), 0);
  EXPECT_EQ(text_of(*database, "SELECT value IS NOT NULL FROM app_settings WHERE key = 'stock_placements_v1'"), "1");
  EXPECT_EQ(text_of(*database, "SELECT qty, last_pushed_qty FROM stock_products"), "0|0");
}

TEST_F(LegacyData, JsonListsBecomeShipmentAndPickupRows) {
  auto database = upgrade({"v1_integrations_owner.sql"});
  ASSERT_TRUE(database);
  EXPECT_EQ(rows_of(*database,
                    "SELECT order_db_id, owner, provider, external_shipment_id, tracking_number, label_path, status "
                    "FROM shipments WHERE external_shipment_id NOT LIKE 'W-%' ORDER BY order_db_id, id"),
            "1|u1|allegro_wza|A1|NULL|NULL|CREATED;"
            "1|u1|allegro_wza|A2|NULL|NULL|CREATED;"
            "1|u1|erli|123|T1|NULL|CREATED;"
            "4||inpost_merchant|IM-1|NULL|/labels/im-1.pdf|CREATED;"
            "4||inpost_merchant|{\"n\":1}|NULL|NULL|CREATED;"
            "5|u2|inpost_shipx|SX-1|NULL|NULL|CREATED");
  // Orders that got shipments are marked shipped; an empty list and a list
  // that is not JSON leave the mark alone ('SENT' was rewritten earlier).
  EXPECT_EQ(rows_of(*database, "SELECT id, local_status FROM orders ORDER BY id"),
            "1|SHIPPED;2|NULL;3|SHIPPED;4|SHIPPED;5|SHIPPED");
  // Old shipment statuses are mapped, their words kept as external status.
  EXPECT_EQ(rows_of(*database,
                    "SELECT external_shipment_id, status, external_status FROM shipments WHERE "
                    "external_shipment_id LIKE 'W-%' ORDER BY 1"),
            "W-1|IN_TRANSIT|SENT;W-2|FAILED|error");
  // A NULL provider reads 'legacy'; the duplicate pickup went first.
  EXPECT_EQ(rows_of(*database, "SELECT pickup_db_id, provider, external_shipment_id FROM pickup_shipments"),
            "1|legacy|W-1");
  // Main places become placements: trimmed, upper case, never negative;
  // archived products and blank places give none.
  EXPECT_EQ(rows_of(*database, "SELECT owner, product_id, code, qty FROM stock_product_locations ORDER BY id"),
            "u1|1|A-1|0;u2|4|C-3|6");
  EXPECT_EQ(rows_of(*database, "SELECT id FROM buyers"), "1");
}

TEST_F(LegacyData, MovedLegacyAccountsDoNotComeBack) {
  auto database = upgrade({"v1_integrations_owner.sql"});
  ASSERT_TRUE(database);
  // The account already present keeps its newer row; the other is copied.
  EXPECT_EQ(rows_of(*database, "SELECT id, integration_id, access_token FROM integrations ORDER BY id"),
            "1|allegro-1|dpapi:v1:AAAA;2|allegro-2|tok-b");
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'allegro_accounts'"), 0);
  exec(*database, "DELETE FROM integrations WHERE integration_id = 'allegro-2'");
  database.reset();
  database = testing::open_migrated(file);
  EXPECT_EQ(rows_of(*database, "SELECT integration_id FROM integrations"), "allegro-1");
}

TEST_F(LegacyData, LegacyRowsThatCannotMoveStayForTheNextStart) {
  write_fixture(file, {"v1_integrations_owner.sql"});
  {
    // Another account already holds the legacy row's id.
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection,
                           "INSERT INTO integrations (id, integration_id, login, access_token, refresh_token, "
                           "expires_at) VALUES (2, 'erli-9', 'erli', 'a', 'r', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(connection);
  }
  auto database = testing::open_migrated(file);
  ASSERT_TRUE(database);
  EXPECT_EQ(rows_of(*database, "SELECT allegro_id FROM allegro_accounts"), "allegro-2");
}

TEST_F(LegacyData, JournalledFileRunsOnlyTheMissingMigrations) {
  auto database = upgrade({"v2_journal_1_to_3.sql", "v3_journal_4_to_10.sql"});
  ASSERT_TRUE(database);
  // The journal keeps the old rows' times; the new ones are recorded now.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at LIKE '2024-%'"), 10);
  // Repairs whose flags were set (a non-NULL value, even '', or for the
  // placements any row) do not run again.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM shipments WHERE external_shipment_id = 'NOT-AGAIN'"), 0);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickup_shipments"), 0);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_product_locations"), 0);
  // The pushed quantity is taken from the quantity only where the column is
  // added; a product whose column exists but was never pushed stays so.
  EXPECT_EQ(rows_of(*database, "SELECT id, last_pushed_qty FROM stock_products ORDER BY id"), "1|NULL;2|3");
  // Migration 13: the provider's word before ':' without '_' and ' '.
  EXPECT_EQ(rows_of(*database, "SELECT external_shipment_id, status FROM shipments ORDER BY external_shipment_id"),
            "X-1|DELIVERED;X-2|READY_FOR_PICKUP;X-3|IN_TRANSIT;X-4|READY_FOR_PICKUP;X-5|CANCELED;X-6|CREATED");
  // Migration 11 marks existing corrections as such.
  EXPECT_EQ(rows_of(*database, "SELECT id, invoice_kind, payment_state, fa3_payload_json FROM sales_invoices"),
            "1|VAT|UNPAID|{};2|KOR|UNPAID|{}");
  // Migration 15 dropped the provider table of that era.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%invoice_provider%'"), 0);
}

TEST_F(LegacyData, FailedMigrationLeavesNothingAndRunsAgain) {
  write_fixture(file, {"v2_journal_1_to_3.sql", "v3_journal_4_to_10.sql"});
  {
    // Two live invoices for one order break migration 5's unique index:
    // make the file look as if migration 5 had never run.
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(connection,
                           "DROP INDEX idx_sales_invoice_order_once;"
                           "ALTER TABLE sales_invoices DROP COLUMN provider_error;"
                           "DELETE FROM schema_migrations WHERE version >= 5;"
                           "UPDATE sales_invoices SET document_type = 'INVOICE', corrected_invoice_id = NULL;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(connection);
  }
  auto failed = db_open_and_migrate(file);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::Database);
  EXPECT_NE(failed.error().detail.find("UNIQUE"), std::string::npos) << failed.error().detail;
  {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    auto version = db_query_i64(connection, "SELECT MAX(version) FROM schema_migrations");
    EXPECT_EQ(version.value(), 4);
    EXPECT_EQ(db_query_i64(connection,
                           "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                           "'idx_sales_invoice_order_once'")
                  .value(),
              0);
    // The column that the migration added inside its transaction went with it.
    EXPECT_EQ(db_query_i64(connection,
                           "SELECT COUNT(*) FROM pragma_table_info('sales_invoices') WHERE name = "
                           "'provider_error'")
                  .value(),
              0);
    ASSERT_TRUE(db_exec(connection, "UPDATE sales_invoices SET status = 'CANCELLED' WHERE id = 2"));
    sqlite3_close(connection);
  }
  auto database = testing::open_migrated(file);
  ASSERT_TRUE(database);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM schema_migrations"), kMigrationCount);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_sales_invoice_order_once'"), 1);
}

}  // namespace
}  // namespace kx
