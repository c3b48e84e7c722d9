// The token side of the integrations rows: what a mirror write keeps, and
// which rows a reconcile removes.

#include "domain/integration_state/integration_tokens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/temp_database.h"

namespace kx::integration_state {
namespace {

class IntegrationTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }
  // Writes the one account the steps share: owner, platform and login stay fixed, so repeated
  // calls meet the same row. Only token, expiry and status vary.
  void upsert(std::string_view token, std::int64_t expires, std::optional<std::string> status) {
    auto locked = database->lock();
    auto written = integration_upsert(
        locked.connection, IntegrationUpsert{"7", "owner-a", "erli", "sklep", token, expires, status, "ACT", "msg"});
    ASSERT_TRUE(written) << written.error().message;
  }
  // Gives nullopt both when no row is found and when the read fails; the failure is recorded
  // first, which tells the two apart.
  std::optional<StoredIntegrationToken> row() {
    auto locked = database->lock();
    auto found = integration_token_by_key(locked.connection, "owner-a", "erli", "sklep");
    EXPECT_TRUE(found) << found.error().message;
    return found.value_or(std::nullopt);
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

// The steps run in order on a single row, each building on what the one before left. An empty
// token also discards the expiry sent with it: step two sends 200, yet 100 stays next to sealed-1.
// Status follows another rule: a given one is taken, an absent one is kept without a token and
// cleared by a new token.
TEST_F(IntegrationTokensTest, AWriteWithoutATokenKeepsTheStoredOne) {
  struct Step {
    const char* token;
    std::int64_t expires;
    std::optional<std::string> status;
    const char* stored_token;
    std::int64_t stored_expiry;
    std::optional<std::string> stored_status;
  } steps[] = {
      {"sealed-1", 100, std::nullopt, "sealed-1", 100, std::nullopt},
      {"", 200, "ERROR", "sealed-1", 100, "ERROR"},                    // an error keeps the token, takes the state
      {"", 300, std::nullopt, "sealed-1", 100, "ERROR"},               // nothing new: the state stays
      {"sealed-2", 400, std::nullopt, "sealed-2", 400, std::nullopt},  // a new token clears it
  };
  for (const auto& step : steps) {
    upsert(step.token, step.expires, step.status);
    auto stored = row();
    ASSERT_TRUE(stored) << step.token;
    EXPECT_EQ(stored->sealed_token, step.stored_token);
    EXPECT_EQ(stored->expires_at, step.stored_expiry);
    EXPECT_EQ(stored->status, step.stored_status);
  }
}

TEST_F(IntegrationTokensTest, AReconcileRemovesOnlyTheOwnersUnlistedRows) {
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
                    "expires_at) VALUES ('1','a','owner-a','erli','t','',0),('2','b','owner-a','erli','t','',0),"
                    "('3','c','owner-b','erli','t','',0)");
  // Held to the end of the test; the calls below work on its connection and take no lock through
  // the fixture's helpers.
  auto locked = database->lock();
  std::vector<std::string> kept{"2"};
  // Row 1 is the only one removed: 2 is listed, and 3 is unlisted but belongs to owner-b. The -1
  // keeps a failed call from looking like a count.
  ASSERT_EQ(integration_remove_except(locked.connection, "owner-a", kept).value_or(-1), 1);
  auto keys = integration_keys(locked.connection, "owner-a");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ(keys->front().integration_id, "2");
  // An empty list is not a request to do nothing: it removes row 2, the last one of owner-a.
  ASSERT_EQ(integration_remove_except(locked.connection, "owner-a", {}).value_or(-1), 1);  // none kept: all go
  EXPECT_EQ(integration_keys(locked.connection, "owner-b").value_or(std::vector<IntegrationKey>{}).size(), 1u);
}

}  // namespace
}  // namespace kx::integration_state
