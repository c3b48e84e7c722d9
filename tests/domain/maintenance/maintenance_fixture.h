// A two-owner data folder for the maintenance tests: a migrated database
// file `dorvantel.db`, the label folder, a manual clock, and small writers of
// the rows the purges and statistics look at.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/time.h"

namespace kx {
// Readable command replies in test failures.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx

namespace kx::testing {

// Stands still until a test moves it; sleeping moves it instantly.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime now) : now_(now) {}
  WallTime now_utc() override { return now_; }
  // Derived from the wall time as its distance from the epoch, so set, advance and sleep_for move
  // both clocks together. Setting an earlier wall time also moves this one back.
  MonoTime now_monotonic() override { return MonoTime{} + (now_ - WallTime{}); }
  // Returns at once with the time already passed, so code that waits in a loop finishes without
  // real delay.
  void sleep_for(std::chrono::milliseconds duration) override { now_ += duration; }
  void set(WallTime now) { now_ = now; }
  void advance(std::chrono::seconds by) { now_ += by; }

 private:
  WallTime now_;
};

// 2024-06-15T12:00:00Z.
inline WallTime june_15_noon() { return WallTime{} + std::chrono::seconds{1'718'452'800}; }

// The owner signed in by SetUp; the second one supplies rows that must survive. Tests also spell
// these values out inside SQL text and setting keys, so they have to change together.
inline constexpr const char* kOwnerA = "owner-a";
inline constexpr const char* kOwnerB = "owner-b";

// SetUp leaves a signed-in owner and a context that points at the database and the manual clock.
// The writers commit rows directly, without the code under test, and return row ids that later
// writers and checks use as references.
class MaintenanceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir = folder.path();
    labels = data_dir / "labels";
    database = open_migrated(data_dir / "dorvantel.db");
    // A fatal failure here ends SetUp before the context receives a null database, and the test
    // body is then skipped.
    ASSERT_NE(database, nullptr);
    app.data_dir = data_dir;
    app.clock_source = &clock;
    app.database = database;
    sign_in(kOwnerA);
  }

  // The signed-in owner is just this settings row; signing out deletes it, and the purges then
  // fail for want of a session.
  void sign_in(const std::string& owner) { app_settings_set(*database, "srv_user_id", owner); }
  void sign_out() { exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'"); }

  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }

  // Runs a statement with text parameters; the last inserted row id.
  std::int64_t insert(std::string_view sql, const std::vector<std::optional<std::string>>& values = {}) {
    // Held until the return, so that the row id read at the end belongs to this statement.
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, sql);
    EXPECT_TRUE(statement) << statement.error().message << "\n" << sql;
    // The failure is already recorded with its SQL; -1 lets the test run on without touching a
    // missing statement.
    if (!statement) return -1;
    // SQLite numbers parameters from 1, so the increment before use binds the first value to ?1.
    int index = 0;
    for (const auto& value : values) EXPECT_TRUE(statement->bind(++index, value));
    auto done = statement->execute();
    EXPECT_TRUE(done) << done.error().message << "\n" << sql;
    // Tests also pass UPDATE statements here. Those do not change SQLite's last row id, so the
    // result means something after an INSERT only.
    return sqlite3_last_insert_rowid(locked.connection);
  }

  // A delivered order with one buyer, delivery, invoice-request,
  // pickup-point and payment row, a line per purchase time, a platform
  // parameter and an address override.
  std::int64_t add_order(const std::string& owner, const std::vector<std::string>& bought_at,
                         std::optional<std::string> external_updated_at) {
    // The number makes the keys unique across owners: the first order gets buyer-1, pay-1 and
    // ext-1.
    std::string n = std::to_string(++orders_made_);
    // The detail rows come first because the order row stores their ids.
    auto buyer = insert("INSERT INTO buyers (buyer_login) VALUES (?1)", {"buyer-" + n});
    auto delivery = insert("INSERT INTO delivery (delivery_city) VALUES ('Kraków')");
    auto invoice = insert("INSERT INTO invoices (required) VALUES (0)");
    auto pickup = insert("INSERT INTO pickup_details (pickup_point_id) VALUES ('KRA01')");
    auto payment = insert("INSERT INTO payment_details (payment_id) VALUES (?1)", {"pay-" + n});
    auto id = insert(
        "INSERT INTO orders (account_name, external_order_id, marketplace, owner, external_updated_at, buyer_id, "
        "delivery_id, invoice_id, pickup_id, payment_detail_id, canonical_fulfillment_status) VALUES ('shop', ?1, "
        "'allegro', ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'DELIVERED')",
        {"ext-" + n, owner, external_updated_at, std::to_string(buyer), std::to_string(delivery),
         std::to_string(invoice), std::to_string(pickup), std::to_string(payment)});
    // An empty list makes an order without lines, whose age then rests on external_updated_at.
    for (const auto& time : bought_at)
      insert(
          "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
          "bought_at) VALUES (?1, 'offer', 'Kubek', 1, '10.00', 'PLN', ?2)",
          {std::to_string(id), time});
    insert("INSERT INTO order_platform_params (order_db_id, platform, key, value) VALUES (?1, 'allegro', 'k', 'v')",
           {std::to_string(id)});
    insert("INSERT INTO order_delivery_overrides (order_db_id, city, updated_at) VALUES (?1, 'Gdańsk', ?2)",
           {std::to_string(id), "2024-01-01T00:00:00+00:00"});
    return id;
  }

  // A shipment of the order, with a pickup that covers it.
  std::int64_t add_shipment(const std::string& owner, std::int64_t order_id, std::optional<std::string> label_path) {
    std::string n = std::to_string(++shipments_made_);
    auto id = insert(
        "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, label_path) "
        "VALUES (?1, ?2, 'allegro', 'inpost_shipx', ?3, ?4)",
        {owner, std::to_string(order_id), "shp-" + n, label_path});
    // The pickup reaches the shipment through provider and external id, not through the row id, so
    // both inserts must use the same "shp-" text.
    auto pickup =
        insert("INSERT INTO pickups (login, owner, provider, pickup_id) VALUES ('shop', ?1, 'inpost_shipx', ?2)",
               {owner, "pk-" + n});
    insert(
        "INSERT INTO pickup_shipments (pickup_db_id, provider, external_shipment_id) VALUES (?1, 'inpost_shipx', ?2)",
        {std::to_string(pickup), "shp-" + n});
    return id;
  }

  std::filesystem::path write_label(const std::filesystem::path& path, size_t bytes = 100) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned. An existing file is overwritten.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
  }

  // Members are destroyed in reverse order: the context goes before the clock it points at, and
  // the database handle before the folder that holds its file.
  TempFolder folder;
  std::filesystem::path data_dir;
  std::filesystem::path labels;
  std::shared_ptr<Database> database;
  ManualClock clock{june_15_noon()};
  AppContext app;

 private:
  int orders_made_ = 0;
  int shipments_made_ = 0;
};

}  // namespace kx::testing
