// A migrated register in a temporary folder with a signed-in owner and the
// router of the offer transfer commands, plus builders of source offers with
// their marketplace documents, for the transfer, preview and category tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/offers/offer_repository.h"
#include "integrations/offer_transfer/transfer_commands.h"
#include "lib/command_edge_fixture.h"
#include "support/temp_folder.h"

namespace kx::offer_transfer::testing {

inline constexpr const char* kOwner = "owner-t";

// 2026-03-01T10:00:00Z.
inline WallTime march_first() { return WallTime{} + std::chrono::seconds{1'772'359'200}; }

class TransferFixture : public kx::testing::CommandEdgeTest {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    context_.database = database;
    register_offer_transfer_commands(router_);
  }

  // An offer of the owner on `platform`, its document `source` (and a local
  // edit `pending` when given) stored as the marketplace details.
  std::int64_t add_offer(const std::string& platform, const std::string& account,
                         const std::optional<nlohmann::json>& source,
                         const std::optional<nlohmann::json>& pending = std::nullopt,
                         const std::string& owner = kOwner) {
    offers::OfferModel model;
    model.owner = owner;
    model.source_platform = platform;
    model.account_name = account;
    model.marketplace = platform;
    model.title = "Kubek z rejestru";
    model.sku = "REG-1";
    model.price_amount = 19.99;
    model.currency = "PLN";
    model.available_quantity = 4;
    model.tax_rate = "23";
    model.condition_code = "NEW";
    auto locked = database->lock();
    auto id = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model, march_first());
    EXPECT_TRUE(id) << id.error().debug();
    if (!id) return -1;
    auto stored =
        db_execute(locked.connection, "UPDATE offers SET source_payload_json=?2, pending_payload_json=?3 WHERE id=?1",
                   *id, source ? std::optional<std::string>(source->dump()) : std::nullopt,
                   pending ? std::optional<std::string>(pending->dump()) : std::nullopt);
    EXPECT_TRUE(stored) << stored.error().message;
    return *id;
  }

  std::string text(const std::string& sql) { return kx::testing::query_text(*database, sql); }
  std::int64_t count(const std::string& sql) { return kx::testing::query_i64(*database, sql); }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

}  // namespace kx::offer_transfer::testing
