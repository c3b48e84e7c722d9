// A migrated register in a temporary folder for the offer register tests:
// the signed-in owner, a fixed time, builders of offer models and a few
// readers of the stored rows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/offers/offer_model.h"
#include "domain/offers/offer_repository.h"
#include "support/temp_folder.h"
#include "support/time.h"

namespace kx::offers::testing {

using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;

inline constexpr const char* kOwner = "owner-a";
inline constexpr const char* kOtherOwner = "owner-b";

// 2026-03-01T10:00:00Z.
inline WallTime march_first() { return WallTime{} + std::chrono::seconds{1'772'359'200}; }

// A valid manual DRAFT of the owner.
inline OfferModel manual_model(std::string title = "Kubek ceramiczny") {
  OfferModel model;
  model.owner = kOwner;
  model.source_platform = "manual";
  model.title = std::move(title);
  model.sku = "KUB-1";
  model.price_amount = 19.99;
  model.currency = "PLN";
  model.available_quantity = 5;
  model.tax_rate = "23";
  model.condition_code = "NEW";
  return model;
}

// An Erli offer of account "sklep-erli" as the read-back gives it.
inline OfferModel erli_model(std::string external_id = "erli-1") {
  OfferModel model = manual_model("Kubek z Erli");
  model.source_platform = "erli";
  model.account_name = "sklep-erli";
  model.external_offer_id = std::move(external_id);
  model.marketplace = "erli";
  model.primary_image_url = "https://img.example/kubek.jpg";
  model.ean = "5901234123457";
  model.status = OfferStatus::Active;
  model.sync_status = OfferSyncStatus::Synced;
  return model;
}

class OfferRegisterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
  }

  Result<std::int64_t> try_save(const OfferModel& model, std::optional<std::int64_t> id = std::nullopt,
                                std::optional<std::int64_t> expected = std::nullopt) {
    auto locked = database->lock();
    return offer_repo_save(locked.connection, id, expected, model, now);
  }
  std::int64_t save(const OfferModel& model) {
    auto id = try_save(model);
    EXPECT_TRUE(id) << id.error().debug();
    return id.value_or(-1);
  }
  Result<OfferRecord> get(std::int64_t id, const std::string& owner = kOwner) {
    auto locked = database->lock();
    return offer_repo_get(locked.connection, owner, id);
  }
  OfferRecord must_get(std::int64_t id) {
    auto record = get(id);
    EXPECT_TRUE(record) << record.error().debug();
    return record.value_or(OfferRecord{});
  }
  std::string text(const std::string& sql) { return query_text(*database, sql); }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  // "key status attempts payload" of each outbox entry of the offer, by id.
  std::string outbox(std::int64_t id) {
    return text(
        "SELECT COALESCE(group_concat(idempotency_key || ' ' || status || ' ' || attempts || ' ' || "
        "payload_json, '; '), '') FROM (SELECT * FROM integration_outbox WHERE aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }
  // "type payload" of each audit event of the offer, by id.
  std::string events(std::int64_t id) {
    return text(
        "SELECT COALESCE(group_concat(event_type || ' ' || payload_json, '; '), '') FROM (SELECT * FROM "
        "commerce_events WHERE aggregate_type = 'OFFER' AND aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  WallTime now = march_first();
};

}  // namespace kx::offers::testing
