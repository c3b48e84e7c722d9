// The owner's low-stock threshold: how a stored text reads, the clamping of
// a written value, the two commands and the separation of owners.
#include "stockcore/settings/stock_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace kx::stockcore {
namespace {

using Json = nlohmann::json;

// Checks the low-stock threshold at two levels: the reader on raw stored texts, and the get and
// set commands sent through a router. Both work on the same app_settings row, whose key ends in
// the owner, and the commands take that owner from srv_user_id. Changing or deleting srv_user_id
// in the middle of a test therefore switches the owner or ends the session. SetUp has to store the
// owner and fill the app context before it builds the router and registers the commands.
class StockSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    app.database = database;
    router = std::make_unique<Router>(app);
    register_stock_settings_commands(*router);
  }
  // The channel's callback writes into a local variable by reference, so the reply has to arrive
  // before dispatch returns. If none does, the caller gets the "no reply" failure, which matches
  // no expected reply.
  CommandReply call(const std::string& name, Json payload = Json::object()) {
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // Members are destroyed in reverse order: the router goes before the context it was built from,
  // and the folder goes after the members that hold the database.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  AppContext app;
  std::unique_ptr<Router> router;
};

TEST_F(StockSettings, ReadsTheStoredText) {
  struct Case {
    const char* stored;  // nullptr: no row
    std::int64_t threshold;
  };
  // The text without its outer blanks must be one whole integer, otherwise the default 5 is used.
  // A number that parses is then clamped to 0..100000, so -7 gives 0 and 250000 gives 100000.
  // Twenty nines do not fit 64 bits and count as unreadable, which gives 5 and not the upper
  // bound.
  const Case cases[] = {{nullptr, 5},
                        {"12", 12},
                        {" 12 ", 12},
                        {"12a", 5},
                        {"1.5", 5},
                        {"-7", 0},
                        {"+", 5},
                        {"", 5},
                        {"+40", 40},
                        {"250000", 100000},
                        {"99999999999999999999", 5},
                        {"0", 0}};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.stored ? entry.stored : "no row");
    // Without this the nullptr case would read a row left from before instead of a missing one.
    kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'stock_low_threshold::owner-a'");
    if (entry.stored) app_settings_set(*database, "stock_low_threshold::owner-a", entry.stored);
    auto locked = database->lock();
    EXPECT_EQ(stock_read_low_threshold(locked.connection, "owner-a"), entry.threshold);
  }
  // The last case left a row holding "0", so there is a row to set to NULL, and the 5 read below
  // cannot be that old value.
  kx::testing::exec(*database, "UPDATE app_settings SET value = NULL WHERE key = 'stock_low_threshold::owner-a'");
  auto locked = database->lock();
  EXPECT_EQ(stock_read_low_threshold(locked.connection, "owner-a"), 5);
}

TEST_F(StockSettings, CommandsReadAndClampTheThreshold) {
  EXPECT_EQ(call("stock_get_settings"), CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":5})"));
  EXPECT_EQ(call("stock_set_settings", {{"lowThreshold", 250000}}),
            CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":100000})"));
  // The clamped number is what gets stored, not just what the reply shows.
  EXPECT_EQ(kx::testing::query_text(*database,
                                    "SELECT value FROM app_settings WHERE key = "
                                    "'stock_low_threshold::owner-a'"),
            "100000");
  EXPECT_EQ(call("stock_set_settings", {{"lowThreshold", -3}}),
            CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":0})"));
  EXPECT_EQ(call("stock_get_settings"), CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":0})"));
  // Another owner keeps its own.
  app_settings_set(*database, "srv_user_id", "owner-b");
  // owner-a still holds 0 here, so the 5 shows that owner-b reads a key of its own.
  EXPECT_EQ(call("stock_get_settings"), CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":5})"));
  // A fraction is refused, not rounded.
  EXPECT_FALSE(call("stock_set_settings", {{"lowThreshold", 1.5}}).ok);
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(call("stock_get_settings"), CommandReply::failure("err_server_no_session"));
}

TEST_F(StockSettings, AFailedWriteKeepsTheOldValue) {
  // This value has to be stored before the trigger exists: the trigger fires on updates, and the
  // next write meets an existing row.
  EXPECT_TRUE(call("stock_set_settings", {{"lowThreshold", 9}}).ok);
  kx::testing::exec(*database,
                    "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("stock_set_settings", {{"lowThreshold", 3}}),
            CommandReply::failure("Zapis ustawień magazynu: refused"));
  EXPECT_EQ(call("stock_get_settings"), CommandReply::success(R"({"defaultLowThreshold":5,"lowThreshold":9})"));
}

}  // namespace
}  // namespace kx::stockcore
