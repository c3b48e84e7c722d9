// A migrated register with offers written straight into the offers table
// (the list page only reads it), for the offer list tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/offers/offer_list_page.h"

namespace kx::offers::testing {

// Gives the offer list tests a migrated database in a temporary folder, with short ways to fill
// and read it. SetUp opens the database before the test body runs; store and integration then
// insert rows directly, and load runs the page query on the same database. StoredOffer carries
// defaults, so a test names just the fields it cares about, and rows belong to kOwner unless
// another owner is given.
inline constexpr const char* kOwner = "owner-a";
inline constexpr const char* kOtherOwner = "owner-b";

struct StoredOffer {
  std::string owner = kOwner;
  std::string platform = "allegro";
  std::optional<std::string> account = "sklep";
  std::string title = "Kubek";
  std::string sku = "K-1";
  std::optional<std::string> ean, brand;
  std::string status = "ACTIVE";
  std::string sync_status = "LOCAL_ONLY";
  double price = 10;
  std::string currency = "PLN";
  std::int64_t quantity = 1;
  std::string updated_at = "2026-03-01T10:00:00+00:00";
};

class OfferListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }

  // The placeholders are numbered because the values are not bound in column order: ?2 fills both
  // source_platform and marketplace, and sync_status takes ?14, the last value bound. The row id
  // is read before the lock is released.
  std::int64_t store(const StoredOffer& offer) {
    auto locked = database->lock();
    auto statement = Statement::prepare(
        locked.connection,
        "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, "
        "status, sync_status, price_amount, currency, available_quantity, tax_rate, brand, condition_code, "
        "validation_issues, revision, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?2, ?5, ?6, ?7, ?8, "
        "?14, ?9, ?10, ?11, '23', ?12, 'NEW', '[]', 1, '2026-01-01T00:00:00+00:00', ?13)");
    EXPECT_TRUE(statement) << statement.error().message;
    EXPECT_TRUE(statement->bind_all(offer.owner, offer.platform, offer.account, "ext-" + std::to_string(++stored_),
                                    offer.title, offer.sku, offer.ean, offer.status, offer.price, offer.currency,
                                    offer.quantity, offer.brand, offer.updated_at, offer.sync_status));
    auto done = statement->step();
    EXPECT_TRUE(done) << done.error().message;
    return sqlite3_last_insert_rowid(locked.connection);
  }

  // The id joins platform, login and owner, as in "int-allegro-sklep-owner-a", so the same login
  // on another platform or owner gets a different id.
  void integration(const std::string& platform, const std::string& login, const std::string& display_name,
                   const std::string& owner = kOwner) {
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, display_name, "
                      "access_token, refresh_token, expires_at) VALUES ('int-" +
                          platform + "-" + login + "-" + owner + "', '" + login + "', '" + owner + "', '" + platform +
                          "', '" + display_name + "', '', '', 0)");
  }

  Result<OfferListPage> load(const OfferListQuery& query, const std::string& owner = kOwner) {
    auto locked = database->lock();
    return offer_list_page_load(locked.connection, owner, query);
  }

  // Declared before database, so it is destroyed after it: members go in reverse order, and the
  // folder has to outlive this handle to the file in it.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;

 private:
  // Raised before use, so the first offer of a test is "ext-1".
  int stored_ = 0;
};

}  // namespace kx::offers::testing
