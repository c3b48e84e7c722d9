#include "db/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "db/sql_text.h"
#include "db/temp_database.h"
#include "support/file_modes.h"
#include "support/log.h"
#include "support/utf8.h"

namespace kx {
namespace {

class DatabaseLock : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::shared_ptr<Database> database = testing::open_migrated(folder.path() / "dorvantel.db");
};

TEST_F(DatabaseLock, HolderThatUnwindsMarksTheLockBroken) {
  EXPECT_TRUE(db_lock_connection(*database, "offer.list.database_lock").has_value());
  std::thread([&] {
    try {
      auto locked = database->lock();
      throw std::runtime_error("fault inside");
    } catch (const std::runtime_error&) {}
  }).join();

  for (int attempt = 0; attempt < 2; ++attempt) {  // the mark stays
    auto locked = db_lock_connection(*database, "offer.list.database_lock");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().key, AppErrorKey::Database);
    EXPECT_EQ(locked.error().event, "offer.list.database_lock");
    EXPECT_EQ(locked.error().detail, "poisoned lock: another task failed inside");
  }
  // Released again after the error: a plain acquisition does not block.
  auto again = database->lock();
  EXPECT_TRUE(again.poisoned());
}

TEST_F(DatabaseLock, FatalFormThrowsTheCallersText) {
  database->mutex().mark_poisoned();
  try {
    auto locked = db_lock_connection_or_fault(*database, "Nie udało się zablokować bazy danych");
    FAIL();
  } catch (const DatabaseLockFault& fault) {
    EXPECT_STREQ(fault.what(), "Nie udało się zablokować bazy danych");
  }
  auto locked = database->lock();
  auto status = db_check_lock(locked, "commerce.offer.lock");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().event, "commerce.offer.lock");
  EXPECT_FALSE(locked.guard.owns());
}

TEST_F(DatabaseLock, TransactionRollsBackWhenDroppedOpen) {
  auto locked = database->lock();
  {
    auto transaction = Transaction::begin(locked.connection);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db_execute(locked.connection, "INSERT INTO app_settings (key, value) VALUES ('t', '1')"));
  }
  EXPECT_EQ(sqlite3_get_autocommit(locked.connection), 1);
  EXPECT_EQ(db_query_i64(locked.connection, "SELECT COUNT(*) FROM app_settings WHERE key = 't'").value(), 0);
}

// Inside a caller's transaction a transaction is a savepoint: its rollback
// undoes its own rows only, its commit leaves the caller's transaction open.
TEST_F(DatabaseLock, TransactionInsideATransactionIsASavepoint) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  auto count = [&] {
    return db_query_i64(connection, "SELECT COUNT(*) FROM app_settings WHERE key LIKE 'n%'").value();
  };
  ASSERT_TRUE(db_exec(connection, "BEGIN"));
  ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES ('n1', '1')"));
  {
    auto kept = Transaction::begin(connection);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES ('n2', '1')"));
    ASSERT_TRUE(kept->commit());
    EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
  }
  {
    auto dropped = Transaction::begin(connection);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES ('n3', '1')"));
  }
  EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
  EXPECT_EQ(count(), 2);
  ASSERT_TRUE(db_exec(connection, "COMMIT"));
  EXPECT_EQ(count(), 2);
  // Outside any transaction it is a transaction of its own again.
  auto own = Transaction::begin(connection);
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->commit());
  EXPECT_EQ(sqlite3_get_autocommit(connection), 1);
}

// A purge step in a savepoint of its own inside the purge's: the inner
// rollback undoes its rows only, and the two commits keep the rest.
TEST_F(DatabaseLock, TransactionsNestTwoDeep) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  auto keys = [&] {
    std::string found;
    auto statement = Statement::prepare(connection, "SELECT key FROM app_settings WHERE key LIKE 'd%' ORDER BY key");
    while (statement && statement->step().value_or(false)) found += row_get_string(statement->row(), 0).value() + " ";
    return found;
  };
  {
    auto outer = Transaction::begin(connection);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES ('d1', '1')"));
    for (const char* key : {"d2", "d3"}) {
      auto step = Transaction::begin(connection);
      ASSERT_TRUE(step);
      ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES (?1, '1')", key));
      {
        auto inner = Transaction::begin(connection);
        ASSERT_TRUE(inner);
        ASSERT_TRUE(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES (?1 || 'x', '1')", key));
        if (std::string_view(key) == "d2") inner->rollback();
        ASSERT_TRUE(inner->commit());  // nothing left to commit after a rollback
      }
      if (std::string_view(key) == "d3") step->rollback();
      ASSERT_TRUE(step->commit());
    }
    EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
    ASSERT_TRUE(outer->commit());
  }
  EXPECT_EQ(sqlite3_get_autocommit(connection), 1);
  EXPECT_EQ(keys(), "d1 d2 ");
}

// Every text binds as a text, an empty one too (a view without bytes
// included); only the null binding stores NULL.
TEST_F(DatabaseLock, EmptyTextBindsAnEmptyTextNotNull) {
  auto locked = database->lock();
  struct Case {
    std::string_view value;
    const char* name;
  };
  const std::string empty;
  for (const Case& one :
       {Case{std::string_view{}, "a view without bytes"}, Case{std::string_view(empty), "an empty string"},
        Case{std::string_view(""), "an empty literal"}}) {
    auto statement = Statement::prepare(locked.connection, "SELECT typeof(?1), ?1 IS NULL, ?1");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind_text(1, one.value)) << one.name;
    ASSERT_TRUE(statement->step().value_or(false)) << one.name;
    EXPECT_EQ(row_get_string(statement->row(), 0).value(), "text") << one.name;
    EXPECT_EQ(row_get_i64(statement->row(), 1).value(), 0) << one.name;
    EXPECT_EQ(row_get_string(statement->row(), 2).value(), "") << one.name;
  }
  ASSERT_TRUE(
      db_execute(locked.connection, "INSERT INTO app_settings (key, value) VALUES ('e', ?1)", std::string_view{}));
  auto stored = Statement::prepare(locked.connection, "SELECT typeof(value), value FROM app_settings WHERE key = 'e'");
  ASSERT_TRUE(stored && stored->step().value_or(false));
  EXPECT_EQ(row_get_string(stored->row(), 0).value(), "text");
  EXPECT_EQ(row_get_string(stored->row(), 1).value(), "");
  auto null = Statement::prepare(locked.connection, "SELECT ?1 IS NULL");
  ASSERT_TRUE(null && null->bind_null(1) && null->step().value_or(false));
  EXPECT_EQ(row_get_i64(null->row(), 0).value(), 1);
}

TEST_F(DatabaseLock, SqliteFailureBecomesDatabaseErrorWithTheMessage) {
  auto locked = database->lock();
  auto statement =
      db_result(Statement::prepare(locked.connection, "SELECT nope FROM app_settings"), "maintenance.read_labels");
  ASSERT_FALSE(statement);
  EXPECT_EQ(statement.error().key, AppErrorKey::Database);
  EXPECT_EQ(statement.error().event, "maintenance.read_labels");
  EXPECT_NE(statement.error().detail.find("no such column: nope"), std::string::npos) << statement.error().detail;
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(DatabaseOpen, RefusesAPathThatIsNotUtf8AndAFolderThatCannotHoldTheFile) {
  testing::TempFolder folder;
  auto bad = db_open_and_migrate(folder.path() / "d\xff.db");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().event, "db.setup.path");
  auto missing = db_open_and_migrate(folder.path() / "no-such-folder" / "dorvantel.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().key, AppErrorKey::Database);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "d\xff.db"));
}

// A new database is the user's alone whatever the umask, and so are the
// write-ahead log and shared-memory files SQLite makes beside it (it gives
// them the database file's mode); a file that was there keeps its mode.
TEST(DatabaseOpen, NewDatabaseFilesAreTheOwnersAlone) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    testing::TempFolder folder;
    testing::ScopedUmask umask(mask);
    std::filesystem::path file = folder.path() / "dorvantel.db";
    auto database = testing::open_migrated(file);
    ASSERT_TRUE(database);
    testing::exec(*database, "INSERT INTO app_settings (key, value) VALUES ('k', 'v')");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path made = file;
      made += suffix;
      EXPECT_EQ(testing::mode_of(made), 0600) << "umask " << mask << " " << made;
    }
  }
  testing::TempFolder folder;
  std::filesystem::path kept = folder.path() / "kept.db";
  { auto first = testing::open_migrated(kept); }
  std::filesystem::permissions(kept, static_cast<std::filesystem::perms>(0640));
  auto reopened = testing::open_migrated(kept);
  EXPECT_EQ(testing::mode_of(kept), 0640);
}

// Patterns up to the connection's bound match; one byte more fails the
// statement, so the bound the search builders cut to is the real one.
TEST(DatabaseOpen, LikePatternsCutToTheBoundMatchTheirText) {
  testing::TempFolder folder;
  auto database = testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_TRUE(database);
  auto locked = database->lock();
  EXPECT_EQ(sqlite3_limit(locked.connection, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1),
            static_cast<int>(kSqlLikePatternMaxBytes));
  auto like = [&](const std::string& text, const std::string& pattern) -> std::optional<std::int64_t> {
    auto matched = db_query_i64(locked.connection, "SELECT ?1 LIKE ?2", text, pattern);
    if (!matched) return std::nullopt;
    return *matched;
  };
  const std::size_t fits = kSqlLikePatternMaxBytes - 2;
  std::string polish;
  while (polish.size() < 60'000) polish += "ż";
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;  // bytes of the text the pattern keeps
  };
  const Case cases[] = {
      {"short", "ab_%", 4},
      {"fits exactly", std::string(fits, 'a'), fits},
      {"one byte over", std::string(fits + 1, 'a'), fits},
      {"a two-byte letter across the cut", "a" + polish, fits - 1},  // the letter goes whole
      {"two-byte letters only", polish, fits},
  };
  for (const auto& c : cases) {
    std::string pattern = sql_like_contains(c.text);
    EXPECT_EQ(pattern, "%" + c.text.substr(0, c.kept) + "%") << c.name;
    EXPECT_TRUE(is_valid_utf8(pattern)) << c.name;
    EXPECT_EQ(like(c.text, pattern), 1) << c.name;
  }
  EXPECT_EQ(like("a", "%" + std::string(fits + 1, 'a') + "%"), std::nullopt);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Another process (here a second connection) holds the file's lock: the
// set-up waits for the busy time-out, then fails instead of going on with a
// database it cannot set up; once the lock is free it opens.
TEST(DatabaseOpen, ALockHeldElsewhereFailsTheSetUpAfterTheBusyTimeOut) {
  testing::TempFolder folder;
  std::filesystem::path file = folder.path() / "dorvantel.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE held (x); BEGIN EXCLUSIVE; INSERT INTO held VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  constexpr std::chrono::milliseconds kTimeout{300};
  auto started = std::chrono::steady_clock::now();
  auto blocked = db_open_and_migrate(file, kTimeout);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().key, AppErrorKey::Database);
  EXPECT_EQ(blocked.error().event, "db.setup.pragma");
  EXPECT_NE(blocked.error().detail.find("locked"), std::string::npos) << blocked.error().detail;
  EXPECT_GE(waited, kTimeout);
  EXPECT_LT(waited, std::chrono::seconds(10));  // the time-out given, not the default 15 s

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  auto opened = db_open_and_migrate(file, kTimeout);
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(testing::query_i64(**opened, "SELECT COUNT(*) FROM held"), 1);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(StatementCache, KeptStatementsComeBackResetAndANestedUseGetsItsOwn) {
  testing::TempFolder folder;
  auto database = testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  auto locked = database->lock();
  constexpr std::string_view kSql = "SELECT ?1, (SELECT COUNT(*) FROM app_settings WHERE key = 'k')";
  sqlite3_stmt* kept = nullptr;
  {
    auto first = Statement::prepare_cached(locked.connection, kSql);
    ASSERT_TRUE(first);
    kept = first->raw();
    ASSERT_TRUE(first->bind_all("bound"));
    ASSERT_TRUE(first->step().value());
    EXPECT_EQ(row_get_string(first->row(), 0).value(), "bound");
    // Still handed out: a second use of the same text is a statement of its own.
    auto nested = Statement::prepare_cached(locked.connection, kSql);
    ASSERT_TRUE(nested);
    EXPECT_NE(nested->raw(), kept);
  }
  ASSERT_TRUE(db_execute(locked.connection, "INSERT INTO app_settings (key, value) VALUES ('k', 'v')"));
  auto again = Statement::prepare_cached(locked.connection, kSql);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->raw(), kept);  // compiled once
  ASSERT_TRUE(again->step().value());
  EXPECT_EQ(sqlite3_column_type(again->raw(), 0), SQLITE_NULL);  // parameters cleared
  EXPECT_EQ(row_get_i64(again->row(), 1).value(), 1);            // sees the new row
}

}  // namespace
}  // namespace kx
