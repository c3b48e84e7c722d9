// The Allegro rows of the integrations table: which accounts a
// synchronisation takes, and which row a cursor write touches.

#include "domain/integration_state/allegro_accounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/temp_database.h"

namespace kx::integration_state {
namespace {

class AllegroAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    // Two accounts of the owner that collect orders, one that does not, and
    // an Erli account and another owner's account that share a login.
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, display_name, "
                      "collect_orders, last_event_id, access_token, refresh_token, expires_at) VALUES "
                      "('i1', 'sklep', 'owner-a', 'allegro', 'Sklep główny', 1, 'ev-1', 't', 'r', 10),"
                      "('i2', 'drugi', 'owner-a', 'allegro', NULL, 1, NULL, 't', 'r', 20),"
                      "('i3', 'wstrzymany', 'owner-a', 'allegro', NULL, 0, NULL, 't', 'r', 30),"
                      "('e1', 'sklep', 'owner-a', 'erli', 'Sklep główny', 1, 'erli-ev', 't', 'r', 40),"
                      "('o1', 'sklep', 'owner-b', 'allegro', NULL, 1, 'other-ev', 't', 'r', 50)");
  }
  std::vector<std::string> logins(const std::optional<std::string>& filter) {
    auto locked = database->lock();
    auto rows = allegro_sync_accounts_load(locked.connection, "owner-a", filter);
    EXPECT_TRUE(rows.has_value()) << rows.error().debug();
    std::vector<std::string> found;
    for (const auto& row : rows.value_or(std::vector<AllegroSyncAccountRow>{})) found.push_back(row.login);
    return found;
  }
  std::int64_t count(const std::string& sql) { return kx::testing::query_i64(*database, sql); }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(AllegroAccountsTest, SynchronisationTakesTheOwnersCollectingAllegroAccountsMatchingTheFilter) {
  struct Case {
    std::optional<std::string> filter;
    std::vector<std::string> logins;
  } cases[] = {
      {std::nullopt, {"sklep", "drugi"}},  // all, not the one that does not collect
      {"sklep", {"sklep"}},                // by login, not the Erli or other owner's row
      {"Sklep główny", {"sklep"}},         // by display name
      {"i2", {"drugi"}},                   // by integration id
      {"wstrzymany", {}},                  // named, but it does not collect orders
      {"e1", {}},                          // another platform's id
      {"", {}},                            // an empty filter is a name like any other
  };
  for (const auto& c : cases) EXPECT_EQ(logins(c.filter), c.logins) << c.filter.value_or("<all>");
}

TEST_F(AllegroAccountsTest, SynchronisationRowsCarryTokenExpiryAndCursor) {
  auto locked = database->lock();
  auto rows = allegro_sync_accounts_load(locked.connection, "owner-a", std::string("sklep"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].expires_at, 10);
  EXPECT_EQ((*rows)[0].last_event_id, std::optional<std::string>("ev-1"));
}

TEST_F(AllegroAccountsTest, CursorWriteTouchesOnlyTheOwnersAllegroRowOfThatLogin) {
  {
    auto locked = database->lock();
    ASSERT_TRUE(allegro_event_cursor_save(locked.connection, "owner-a", "sklep", std::string("ev-9")).has_value());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE last_event_id = 'ev-9'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE integration_id = 'i1' AND last_event_id = 'ev-9'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE last_event_id IN ('erli-ev', 'other-ev')"), 2);
  {
    // None clears it; an unknown login changes nothing and is no failure.
    auto locked = database->lock();
    ASSERT_TRUE(allegro_event_cursor_save(locked.connection, "owner-a", "sklep", std::nullopt).has_value());
    ASSERT_TRUE(allegro_event_cursor_save(locked.connection, "owner-a", "nikt", std::string("ev-x")).has_value());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE integration_id = 'i1' AND last_event_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE last_event_id = 'ev-x'"), 0);
}

}  // namespace
}  // namespace kx::integration_state
