/*
 * Checks how single values in the app_settings table are read and written, each test working on
 * its own freshly migrated database file. Rows go in through app_settings_set, or as raw SQL where
 * a test needs a NULL, a number or a BLOB. A trigger that aborts updates plays the failing write,
 * and a mutex marked as poisoned plays the broken lock. The callers answer that lock differently:
 * the get and set accessors throw DatabaseLockFault, while the reporting switch falls back to on.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/temp_database.h"
#include "support/log.h"

namespace kx {
namespace {

using testing::exec;

class Settings : public ::testing::Test {
 protected:
  // Declared before the database: the folder must exist when the file is opened, and members are
  // destroyed in reverse order, so it goes only after the fixture has let go of the database.
  testing::TempFolder folder;
  std::shared_ptr<Database> database = testing::open_migrated(folder.path() / "dorvantel.db");
};

TEST_F(Settings, GetGivesOnlyNonEmptyTexts) {
  exec(*database,
       "INSERT INTO app_settings (key, value) VALUES ('text', 'abc'), ('empty', ''), ('null', NULL),"
       " ('number', 7)");
  struct Case {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"text", "abc"},           {"empty", std::nullopt},  // empty text counts as absent
      {"null", std::nullopt},                              // NULL counts as absent
      {"missing", std::nullopt},                           // no row
      {"number", "7"},                                     // TEXT affinity stores the number as text
  };
  for (const auto& c : cases) EXPECT_EQ(app_settings_get(*database, c.key), c.expected) << c.key;
}

TEST_F(Settings, SetInsertsThenReplacesKeepingOneRow) {
  app_settings_set(*database, "print_settings", "{}");
  app_settings_set(*database, "print_settings", "{\"copies\":2}");
  EXPECT_EQ(app_settings_get(*database, "print_settings"), "{\"copies\":2}");
  EXPECT_EQ(testing::query_i64(*database, "SELECT COUNT(*) FROM app_settings WHERE key = 'print_settings'"), 1);
}

TEST_F(Settings, FailedWriteIsSilentAndKeepsTheOldValue) {
  app_settings_set(*database, "k", "old");
  // A trigger makes every write to the table fail, as a read-only file would.
  exec(*database, "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
  // The key has to exist by now. The trigger fires on UPDATE only, so a first write of the key
  // would be a plain insert and succeed.
  app_settings_set(*database, "k", "new");
  EXPECT_EQ(app_settings_get(*database, "k"), "old");
}

TEST_F(Settings, FailedWriteIsLoggedUnderTheKeyNameOnly) {
  app_settings_set(*database, "order_columns:user-1", "old");
  exec(*database, "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
  // Emptied after the set-up writes, so the newest entry can only come from the refused write
  // below.
  dev_log_clear();
  app_settings_set(*database, "order_columns:user-1", "new");
  auto entries = dev_log_newest(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "WARN");
  EXPECT_EQ(entries[0].target, "settings.write");
  // The per-owner suffix names the owner and stays out of the log.
  EXPECT_EQ(entries[0].message, "order_columns: read-only");
}

TEST_F(Settings, OwnerNeedsANonEmptyUserId) {
  EXPECT_EQ(account_current_user_id(*database).error().text, "err_server_no_session");
  // A stored empty user id must give the same error as the missing row above.
  app_settings_set(*database, "srv_user_id", "");
  EXPECT_EQ(account_current_user_id(*database).error().text, "err_server_no_session");
  EXPECT_EQ(account_current_user_id(*database).error().kind, StepFailure::NoSession);
  auto owner = account_current_owner(*database);
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error().key, AppErrorKey::ServerNoSession);
  app_settings_set(*database, "srv_user_id", "user-1");
  EXPECT_EQ(account_current_user_id(*database).value(), "user-1");
  EXPECT_EQ(account_current_owner(*database).value(), "user-1");
}

TEST_F(Settings, BrokenLockIsAFaultForTheSettingsAccessors) {
  database->mutex().mark_poisoned();
  try {
    (void)app_settings_get(*database, "srv_user_id");
    FAIL() << "no fault";
  } catch (const DatabaseLockFault& fault) {
    EXPECT_STREQ(fault.what(), "lock");
  }
  EXPECT_THROW(app_settings_set(*database, "k", "v"), DatabaseLockFault);
  // The lock was released before the fault: it can be taken again.
  auto locked = database->lock();
  // The mark outlasts the fault, and lock() itself does not throw on it; the accessors turn it
  // into one.
  EXPECT_TRUE(locked.poisoned());
}

TEST_F(Settings, ReportingSwitchIsOffOnlyForExactlyZero) {
  struct Case {
    // Pasted into the statement as an SQL literal, quotes included, so that NULL and a BLOB can be
    // cases too.
    const char* sql_value;
    bool enabled;
  } cases[] = {
      {"'0'", false}, {"'1'", true},     {"''", true},   {"'00'", true},  {"'0 '", true},
      {"' 0'", true}, {"'false'", true}, {"NULL", true}, {"X'30'", true},  // a BLOB "0" is not text
  };
  EXPECT_TRUE(db_read_error_reporting_switch(*database));  // no row
  for (const auto& c : cases) {
    exec(*database, std::string("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                                "('error_reporting_enabled', ") +
                        c.sql_value + ")");
    EXPECT_EQ(db_read_error_reporting_switch(*database), c.enabled) << c.sql_value;
  }
  // With '0' stored the switch would read as off, so the true below can only come from the broken
  // lock.
  exec(*database, "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('error_reporting_enabled', '0')");
  database->mutex().mark_poisoned();
  EXPECT_TRUE(db_read_error_reporting_switch(*database));  // a broken lock leaves it on
}

}  // namespace
}  // namespace kx
