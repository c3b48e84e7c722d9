// The stock sync and the listing imports at the router's edge: the argument
// check first, then the session, each failure a plain text.

#include "stockcore/import/import_commands.h"
#include "lib/stock_market.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "lib/command_edge_fixture.h"
#include "stockcore/push/stock_sync.h"

namespace kx::stockcore {
namespace {

// The commands are registered on a router over a fresh, migrated database. No owner is stored, so
// a test that needs a session must write srv_user_id itself.
class StockTaskCommandsTest : public kx::testing::CommandEdgeTest {
 protected:
  void SetUp() override {
    database_ = kx::testing::open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_NE(database_, nullptr);
    context_.database = database_;
    context_.settings.account_server_url = "http://127.0.0.1:1";
    register_stock_import_commands(router_, stock_market_source());
    register_stock_push_commands(router_, stock_market_source());
  }
  kx::testing::TempFolder folder_;
  std::shared_ptr<Database> database_;
};

TEST_F(StockTaskCommandsTest, ArgumentsFirstThenTheSessionAsPlainTexts) {
  for (const char* name :
       {"stock_import_allegro_offers", "stock_import_erli_offers", "stock_import_inpost_merchant_offers"}) {
    SCOPED_TRACE(name);
    // There is no session here either, yet the reply names the missing argument. That proves the
    // payload is decoded before the session is looked up.
    const CommandReply missing = call(name, nlohmann::json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.body.find("account"), std::string::npos) << missing.body;
    // With the account given, the same call passes the argument check and stops at the session.
    const CommandReply no_session = call(name, {{"account", "sklep"}});
    EXPECT_FALSE(no_session.ok);
    EXPECT_EQ(no_session.body, "err_server_no_session");
  }
  // The sync needs no argument, so an empty payload goes straight to the session check.
  const CommandReply sync = call("stock_sync", nlohmann::json::object());
  EXPECT_FALSE(sync.ok);
  EXPECT_EQ(sync.body, "err_server_no_session");
}

TEST_F(StockTaskCommandsTest, ASyncWithNothingToPushSendsNothing) {
  // Storing an owner is enough to get past the session check. The database has no products, so all
  // counters are 0.
  app_settings_set(*database_, "srv_user_id", "owner-a");
  const CommandReply sync = call("stock_sync", nlohmann::json::object());
  ASSERT_TRUE(sync.ok) << sync.body;
  // Both sides are parsed, so the order of the members does not matter.
  EXPECT_EQ(nlohmann::json::parse(sync.body),
            nlohmann::json::parse(R"({"products":0,"pushed":0,"errors":0,"lastError":null})"));
}

}  // namespace
}  // namespace kx::stockcore
