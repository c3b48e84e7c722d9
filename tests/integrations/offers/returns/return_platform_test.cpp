// The platform of a return case and the adapter that serves it.
#include "integrations/offers/return_platform.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/returns/return_save.h"
#include "support/temp_folder.h"

namespace kx::commerce {
namespace {

// Checks the two steps that decide who serves a return: the platform is read from the signed-in
// owner's stored case, then that platform and the kind of operation select an adapter. The first
// test walks a table of platform and scope pairs. The second stores an Erli case, reads its
// platform back and passes it on to the adapter choice.
TEST(ReturnAdapterFor, OnlyTheServedPlatforms) {
  struct Case {
    const char* platform;
    ReturnOperationScope scope;
    // Empty means the pair must be refused. Erli has an adapter for Sync but none for Money, and
    // "Allegro" is refused because the match is exact, so callers have to normalise the name
    // first.
    std::optional<ReturnAdapter> adapter;
  };
  const Case cases[] = {
      {"allegro", ReturnOperationScope::Money, ReturnAdapter::Allegro},
      {"allegro", ReturnOperationScope::Sync, ReturnAdapter::Allegro},
      {"erli", ReturnOperationScope::Sync, ReturnAdapter::Erli},
      {"erli", ReturnOperationScope::Money, std::nullopt},
      {"manual", ReturnOperationScope::Sync, std::nullopt},
      {"Allegro", ReturnOperationScope::Money, std::nullopt},
      {"inpost_merchant", ReturnOperationScope::Sync, std::nullopt},
  };
  for (const Case& c : cases) {
    auto adapter = return_adapter_for("return refund", c.platform, c.scope);
    if (c.adapter) {
      ASSERT_TRUE(adapter) << c.platform;
      EXPECT_EQ(*adapter, *c.adapter) << c.platform;
      // A served pair has no error to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_FALSE(adapter) << c.platform;
    EXPECT_EQ(adapter.error().key, AppErrorKey::Integration);
    EXPECT_EQ(adapter.error().event, "commerce.adapter.missing");
    // The first argument becomes part of the detail: "return refund" with "erli" gives "no return
    // refund adapter for platform erli".
    EXPECT_EQ(adapter.error().detail, std::string("no return refund adapter for platform ") + c.platform);
    EXPECT_EQ(adapter.error().display(), "i18n:err_integration_operation");
  }
}

TEST(CommerceReturnPlatform, ThePlatformOfTheOwnersCase) {
  kx::testing::TempFolder folder;
  auto database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  // Nobody signed in: the owner lookup's own failure.
  auto nobody = commerce_return_platform(*database, 1);
  ASSERT_FALSE(nobody);
  // No case is stored yet either, so this error shows that the session is checked before the case.
  EXPECT_EQ(nobody.error().key, AppErrorKey::ServerNoSession);

  app_settings_set(*database, "srv_user_id", "owner-a");
  returns::ReturnModel model;
  // Must equal the srv_user_id set above, or the lookup below would not be for the owner's own
  // case.
  model.owner = "owner-a";
  model.source_platform = "erli";
  model.account_name = "sklep";
  model.external_return_id = "order:1";
  model.customer_name = "Anna";
  model.reason_code = "OTHER";
  model.requested_at = "2026-02-01";
  model.currency = "PLN";
  model.items = {ReturnItemInput{std::nullopt, std::nullopt, "Kubek", 1, "UNKNOWN", ReturnResolution::Refund}};
  std::int64_t id = 0;
  {
    // The inner block releases the lock before commerce_return_platform is called on the same
    // database.
    auto locked = database->lock();
    auto saved = returns::return_repo_save(locked.connection, std::nullopt, std::nullopt, model, WallTime{});
    ASSERT_TRUE(saved) << saved.error().debug();
    id = *saved;
  }
  auto platform = commerce_return_platform(*database, id);
  ASSERT_TRUE(platform) << platform.error().debug();
  EXPECT_EQ(*platform, "erli");
  // Only one case was stored, so the next id belongs to none.
  auto missing = commerce_return_platform(*database, id + 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "return.not_found");
  // The platform read back is "erli", which has no adapter for Money.
  EXPECT_FALSE(return_adapter_for("return rejection", *platform, ReturnOperationScope::Money));
}

}  // namespace
}  // namespace kx::commerce
