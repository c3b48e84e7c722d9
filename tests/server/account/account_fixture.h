// A migrated database with its own sealing key, the account server
// stand-in and a manual clock: the common ground of the account tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/account_server.h"
#include "fakes/manual_clock.h"
#include "platform/secret_protect.h"
#include "server/account/account_request.h"
#include "support/log.h"

namespace kx::testing {

// Gives each test its own folder, database and server. Nobody is signed in until a test calls
// sign_in or stores tokens through a login.
class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any token is stored, so that sealing uses a key inside this test's folder.
    set_default_secret_key_dir(folder_.path() / "keys");
    database_ = open_migrated(db_path());
    ASSERT_TRUE(database_);
    // Drops entries left by earlier tests in the same process, which logged() would otherwise
    // find.
    dev_log_clear();
  }
  std::filesystem::path db_path() const { return folder_.path() / "dorvantel.db"; }
  AccountServer server() { return AccountServer{server_.base_url(), *database_}; }
  // Writes a session straight into the settings without a login request: the tokens sealed, the
  // owner's id as plain text.
  void sign_in(std::string access = "access-1", std::string refresh = "refresh-1", std::string owner = "u-1") {
    account_store_secret_setting(*database_, kAccessTokenKey, access);
    account_store_secret_setting(*database_, kRefreshTokenKey, refresh);
    app_settings_set(*database_, "srv_user_id", owner);
  }
  std::optional<std::string> secret(std::string_view key) { return account_read_secret_setting(*database_, key); }
  // Every byte of the database file and its write-ahead log.
  std::string file_bytes() {
    std::string all;
    // Freshly committed pages can still sit in the write-ahead log alone, so a search of the main
    // file could miss them. A file that does not exist adds nothing.
    for (auto suffix : {"", "-wal"}) {
      std::ifstream in(db_path().string() + suffix, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  bool logged(std::string_view level, std::string_view target, std::string_view message) {
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
      if (entry.level == level && entry.target == target && entry.message == message) return true;
    return false;
  }
  std::string scalar(const std::string& sql) {
    auto locked = database_->lock();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr);
    std::string value = "<none>";
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                  ? "NULL"
                  : reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  }

  // Declared first and so destroyed last, after the fixture has let go of the database inside it.
  TempFolder folder_;
  std::shared_ptr<Database> database_;
  fakes::AccountServerFake server_;
  fakes::ManualClock clock_;
};

}  // namespace kx::testing
