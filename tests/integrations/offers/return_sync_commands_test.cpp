// The return synchronisation command's platform dispatch against the Allegro
// and Erli stand-ins.

#include "integrations/offers/return_sync_commands.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_returns_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/client.h"

namespace kx::commerce {
namespace {

// Calls the return synchronisation directly and checks which fake marketplace a platform name
// leads to. SetUp signs in owner-a, points the services of both platforms at their fakes with one
// shared clock, and seeds two Allegro returns. The tests then read the counts of a run or the
// error it failed with.
class ReturnSyncCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    // Only an Allegro account is stored; owner-a has none for Erli, which is why the Erli run
    // counts zero accounts.
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                      "refresh_token, expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', 'allegro', "
                      "'t', 'r', 0)");
    services.allegro.endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-test"};
    services.allegro.clock = &clock;
    services.allegro.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };
    services.erli.api_base = erli.base_url();
    services.erli.clock = &clock;
    // The lambda captures the fixture and asks the fake for its key on each call, so services must
    // not be used after the fixture is gone.
    services.erli.token_source = [this](std::string_view) -> StepResult<std::string> { return erli.key(); };
    // Only the address is kept; erli_client is declared before services and therefore outlives it.
    services.erli_client = &erli_client;
    returns.seed_returns(2);
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  // Needs the server of allegro, so it must stay declared below it.
  fakes::AllegroReturnsFake returns{allegro.server()};
  fakes::ErliFake erli;
  HttpClient erli_client = erli::erli_http_client();
  ReturnSyncServices services;
};

TEST_F(ReturnSyncCommandTest, PlatformIsTrimmedAndLowerCased) {
  auto allegro_run = sync_marketplace_return_platform(*database, services, "  Allegro\t", std::nullopt);
  ASSERT_TRUE(allegro_run) << allegro_run.error().debug();
  // Both seeded returns were saved, so the padded, mixed-case name did reach Allegro.
  EXPECT_EQ(allegro_run->saved, 2u);

  auto erli_run = sync_marketplace_return_platform(*database, services, " ERLI ", std::nullopt);
  ASSERT_TRUE(erli_run) << erli_run.error().debug();
  // Success with zero accounts still proves the dispatch: an unmatched name would have failed with
  // commerce.adapter.missing.
  EXPECT_EQ(erli_run->accounts_synced, 0u);
  EXPECT_EQ(erli_run->saved, 0u);
}

TEST_F(ReturnSyncCommandTest, OtherPlatformsHaveNoAdapter) {
  for (const char* platform : {"inpost_merchant", "manual", ""}) {
    auto failed = sync_marketplace_return_platform(*database, services, platform, std::nullopt);
    ASSERT_FALSE(failed) << platform;
    EXPECT_EQ(failed.error().event, "commerce.adapter.missing");
    // The detail names the platform as it was passed, while the displayed text is only the general
    // integration code.
    EXPECT_EQ(failed.error().detail, "no returns sync adapter for platform " + std::string(platform));
    EXPECT_EQ(failed.error().display(), "i18n:err_integration_operation");
  }
  EXPECT_TRUE(allegro.server().requests().empty());
}

}  // namespace
}  // namespace kx::commerce
