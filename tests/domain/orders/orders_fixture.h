// A migrated register in a temporary folder for the order and shipment
// tests: the signed-in owner, a clock that stands still, and builders of
// canonical orders and shipment records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/orders/canonical_order.h"
#include "domain/orders/order_records.h"
#include "domain/orders/order_repository.h"
#include "domain/shipments/shipment_repository.h"
#include "support/time.h"

namespace kx::orders::testing {

using kx::testing::exec;
using kx::testing::query_i64;

// Gives each test a database of its own, opened in SetUp with kOwner stored as the signed-in user.
// Orders go in through the builders and save, and come back through load, or through rows and
// count for plain SQL. The helpers save, load and rows take the database lock themselves and
// release it on return. Writing and reading share the member `now`, so ages come out the same on
// every run.
inline constexpr const char* kOwner = "owner-a";
inline constexpr const char* kOtherOwner = "owner-b";

// 2026-03-01T10:00:00Z.
inline WallTime march_first() { return WallTime{} + std::chrono::seconds{1'772'359'200}; }
inline std::string at(WallTime time) { return format_rfc3339_utc(time); }

// An Allegro order of the owner with one line bought at `bought_at`.
inline CanonicalOrder sample_order(const std::string& external_id,
                                   const std::string& bought_at = "2026-02-27T08:00:00Z") {
  // Two samples differ only in their external id and the buyer's login made from it, so they tie
  // on update time; tests of sorting and paging rely on that.
  CanonicalOrder order;
  order.owner = kOwner;
  order.marketplace = "allegro";
  order.account_name = "sklep";
  order.external_order_id = external_id;
  order.external_updated_at = "2026-02-28T12:00:00Z";
  order.carrier = "INPOST";
  // Not the sum of the items: the one line below comes to 3 x 40.00 = 120.00, which leaves 0.50
  // over.
  order.total_to_pay = MoneyData{"120.50", "PLN"};
  order.buyer = CanonicalBuyer{
      .login = "kupiec-" + external_id, .email = "k@example.pl", .first_name = "Anna", .last_name = "Nowak"};
  order.delivery = CanonicalDelivery{.method_name = "Paczkomat InPost",
                                     .first_name = "Anna",
                                     .last_name = "Nowak",
                                     .street = "Długa 1",
                                     .city = "Łódź",
                                     .zip_code = "90-001",
                                     .country_code = "PL"};
  order.items.push_back(CanonicalOrderItem{.external_offer_id = "offer-1",
                                           .product_name = "Kubek",
                                           .price = MoneyData{"40.00", "PLN"},
                                           .bought_at = bought_at,
                                           .quantity = 3});
  return order;
}

inline ImportedShipment source_shipment(const std::string& id, shipments::ShipmentStatus status,
                                        std::optional<std::string> tracking = std::nullopt) {
  return ImportedShipment{.provider = "allegro_order_tracking",
                          .external_shipment_id = id,
                          .tracking_number = std::move(tracking),
                          .status = status};
}

class RegisterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null database.
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
  }

  // Hands the error back instead of failing the test, for cases where the save is meant to be
  // refused.
  Result<std::int64_t> try_save(CanonicalOrder order) {
    auto locked = database->lock();
    return order_repository_upsert(locked.connection, std::move(order), now);
  }
  std::int64_t save(CanonicalOrder order) {
    auto id = try_save(std::move(order));
    // The streamed text is evaluated only when the check fails, so error() is never asked of a
    // good result.
    EXPECT_TRUE(id) << id.error().debug();
    return id.value_or(-1);
  }

  std::vector<OrderView> load(std::vector<std::int64_t> ids, const std::string& owner = kOwner) {
    auto locked = database->lock();
    auto records = order_records_load(locked.connection, owner, ids, read_context());
    EXPECT_TRUE(records) << records.error().debug();
    return records.value_or(std::vector<OrderView>{});
  }
  OrderView load_one(std::int64_t id) {
    auto records = load({id});
    EXPECT_EQ(records.size(), 1u);
    // The size check above doesn't stop the test, and front() on an empty vector is undefined,
    // hence the default view.
    return records.empty() ? OrderView{} : records.front();
  }

  OrderReadContext read_context() const { return OrderReadContext{now, "https://erli.example"}; }

  // Every row of `sql`, columns joined by '|', rows by ';' (NULL as "NULL").
  std::string rows(const std::string& sql) {
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, sql);
    EXPECT_TRUE(statement) << sql << ": " << (statement ? "" : statement.error().message);
    std::string out;
    // Goes on only while a step yields a row; a statement that failed to prepare is never stepped
    // and gives "". Two rows (1, NULL) and (2, 'x') give "1|NULL;2|x".
    while (statement && statement->step().value_or(false)) {
      if (!out.empty()) out += ";";
      for (int column = 0; column < sqlite3_column_count(statement->raw()); ++column) {
        if (column) out += "|";
        // SQLite owns this text and may drop it at the next step, so it is copied into `out` at
        // once.
        const unsigned char* text = sqlite3_column_text(statement->raw(), column);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
    }
    return out;
  }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }

  // Declared before `database` because members are destroyed in reverse: the fixture lets go of
  // the database before the folder goes.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  WallTime now = march_first();
};

}  // namespace kx::orders::testing
