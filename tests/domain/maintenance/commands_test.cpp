// The maintenance commands through the router: registration, argument
// failures before the body runs, and the reply texts.
#include <gtest/gtest.h>

#include "domain/maintenance/maintenance_commands.h"
#include "domain/maintenance/maintenance_fixture.h"

namespace kx::testing {
namespace {

// Each test gets its own router, built on the fixture's context once the database is open and an
// owner is signed in. call() turns the router's callback style into a plain return value, so a
// test can compare whole replies, success flag and text together.
class MaintenanceCommandsTest : public MaintenanceFixture {
 protected:
  void SetUp() override {
    // The base goes first: it opens the database and fills app, which the router is then built on.
    MaintenanceFixture::SetUp();
    router = std::make_unique<Router>(app);
    register_maintenance_commands(*router);
  }

  CommandReply call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    // This placeholder is what a test sees when a command never answers. The callback writes to
    // this local by reference, so a command called through here has to reply before dispatch
    // returns.
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }

  std::unique_ptr<Router> router;
};

TEST_F(MaintenanceCommandsTest, RegistersTheSixQuickCommands) {
  for (const char* name : {"get_storage_stats", "purge_orders_before", "purge_all_local_data", "get_retention_settings",
                           "set_retention_settings", "run_retention_if_due"})
    EXPECT_TRUE(router->has(name)) << name;
}

TEST_F(MaintenanceCommandsTest, RetentionSettingsRoundTrip) {
  EXPECT_EQ(call("get_retention_settings"), CommandReply::success(R"({"enabled":false,"months":12})"));
  // Zero months is accepted but not kept as zero: the next read gives 1, the lowest value seen
  // here.
  EXPECT_EQ(call("set_retention_settings", {{"settings", {{"enabled", true}, {"months", 0}}}}),
            CommandReply::success("null"));
  EXPECT_EQ(call("get_retention_settings"), CommandReply::success(R"({"enabled":true,"months":1})"));
  // A braced pair that does not start with a string becomes a JSON array, so this sends [false,7].
  // Settings are accepted by position too, enabled first and months second.
  EXPECT_EQ(call("set_retention_settings", {{"settings", {false, 7}}}), CommandReply::success("null"));
  EXPECT_EQ(call("get_retention_settings"), CommandReply::success(R"({"enabled":false,"months":7})"));
}

// The cases cover a missing argument, a missing field, a wrong type and both ends of the u32
// range: -3 lies below it, and 4294967296 is one more than the largest value, 4294967295.
TEST_F(MaintenanceCommandsTest, ArgumentFailuresAreRepliedBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* reply;
  } cases[] = {
      {"set_retention_settings", nlohmann::json::object(),
       "invalid args `settings` for command `set_retention_settings`: command set_retention_settings missing "
       "required key settings"},
      {"set_retention_settings",
       {{"settings", {{"enabled", true}}}},
       "invalid args `settings` for command `set_retention_settings`: missing field `months`"},
      {"set_retention_settings",
       {{"settings", {{"enabled", true}, {"months", -3}}}},
       "invalid args `settings` for command `set_retention_settings`: invalid value: integer `-3`, expected u32"},
      {"purge_orders_before", nlohmann::json::object(),
       "invalid args `months` for command `purge_orders_before`: command purge_orders_before missing required key "
       "months"},
      {"purge_orders_before",
       {{"months", "6"}},
       "invalid args `months` for command `purge_orders_before`: invalid type: string \"6\", expected u32"},
      {"purge_orders_before",
       {{"months", 4294967296}},
       "invalid args `months` for command `purge_orders_before`: invalid value: integer `4294967296`, expected u32"},
  };
  // An order from 2001 is older than any cutoff used here, so it would vanish if one of the purge
  // calls got as far as its body.
  add_order(kOwnerA, {"2001-01-01T00:00:00Z"}, std::nullopt);
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), CommandReply::failure(c.reply)) << c.command;
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  // No settings row may appear either, which shows that the rejected set calls wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'retention_%'"), 0);
}

TEST_F(MaintenanceCommandsTest, PurgesReplyTheirResult) {
  add_order(kOwnerA, {"2001-01-01T00:00:00Z"}, std::nullopt);
  add_order(kOwnerA, {"2024-06-10T00:00:00Z"}, std::nullopt);
  // With the clock at 2024-06-15, one month reaches back to 2024-05-16, so the 2001 order goes and
  // the one of 10 June stays.
  CommandReply purged = call("purge_orders_before", {{"months", 1}});
  ASSERT_TRUE(purged.ok) << purged.body;
  auto body = nlohmann::json::parse(purged.body);
  EXPECT_EQ(body["orders"], 1);
  EXPECT_EQ(body["labelsDeleted"], 0);
  EXPECT_TRUE(body["freedBytes"].is_number_integer());
  // The parsed object sorts its keys, so the order of the fields can be checked on the raw text
  // alone. The comparison stops before the number, which depends on the file.
  EXPECT_TRUE(purged.body.starts_with(R"({"orders":1,"labelsDeleted":0,"freedBytes":)")) << purged.body;

  // Retention was not switched on, and the order left is five days old, so there is nothing to
  // remove.
  EXPECT_EQ(call("run_retention_if_due"),
            CommandReply::success(R"({"orders":0,"labelsDeleted":0,"freedBytes":0,"keptToShip":0})"));
  CommandReply all = call("purge_all_local_data");
  ASSERT_TRUE(all.ok) << all.body;
  // The whole-data purge ignores age and takes the June order as well.
  EXPECT_EQ(nlohmann::json::parse(all.body)["orders"], 1);
}

TEST_F(MaintenanceCommandsTest, StorageStatsReplyKeepsItsKeyOrder) {
  CommandReply stats = call("get_storage_stats");
  ASSERT_TRUE(stats.ok) << stats.body;
  // ordered_json keeps the keys as they stand in the text; the plain json type would sort them and
  // hide a changed order.
  auto body = nlohmann::ordered_json::parse(stats.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"dbBytes", "walBytes", "labelsBytes", "labelsFiles", "orders", "orderItems",
                                            "shipments", "offers", "returns", "invoices", "stockProducts",
                                            "oldestOrder", "tables"}));
  // Without orders the key is still present, with null as its value.
  EXPECT_TRUE(body["oldestOrder"].is_null());
}

TEST_F(MaintenanceCommandsTest, SignedOutRepliesNoSession) {
  sign_out();
  for (const char* name :
       {"get_storage_stats", "purge_all_local_data", "get_retention_settings", "run_retention_if_due"})
    EXPECT_EQ(call(name), CommandReply::failure("i18n:err_server_no_session")) << name;
  // These two take arguments, so valid ones are passed; otherwise the reply could be an argument
  // failure instead of the missing session.
  EXPECT_EQ(call("purge_orders_before", {{"months", 3}}), CommandReply::failure("i18n:err_server_no_session"));
  EXPECT_EQ(call("set_retention_settings", {{"settings", {true, 3}}}),
            CommandReply::failure("i18n:err_server_no_session"));
}

}  // namespace
}  // namespace kx::testing
