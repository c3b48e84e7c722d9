// The write-ahead log is copied into the file by the checkpointer's own
// thread: commits that grow the log past its limit leave it to that thread,
// the log is then fully folded in, and everything committed survives a
// reopening.
#include "db/checkpointer.h"

#include <gtest/gtest.h>

#include "db/setup.h"
#include "db/temp_database.h"

namespace kx {
namespace {

// The (log pages, pages copied) figures of a PASSIVE checkpoint request.
std::pair<int, int> log_state(sqlite3* connection) {
  int log = -1, copied = -1;
  sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
  return {log, copied};
}

// 120 commits of about 50 log pages each: they cross the log's limit once.
void write_log_pages(Database& database, const std::string& prefix) {
  for (int i = 0; i < 120; ++i) {
    testing::exec(database, "INSERT INTO app_settings (key, value) VALUES ('" + prefix + std::to_string(i) +
                                "', hex(randomblob(100000)))");
  }
}

TEST(WalCheckpointer, ThreadFoldsTheLogInAndTheCommitsStay) {
  testing::TempFolder folder;
  const auto file = folder.path() / "dorvantel.db";
  {
    auto database = testing::open_migrated(file);
    ASSERT_TRUE(database);
    WalCheckpointer* checkpointer = database->checkpointer();
    ASSERT_NE(checkpointer, nullptr);
    const std::uint64_t before = checkpointer->checkpoints();
    write_log_pages(*database, "blob-");
    checkpointer->settle();
    EXPECT_GT(checkpointer->checkpoints(), before);
    // Nothing the thread was asked for is left: the log's pages up to the
    // last request are in the file, so what is left to copy is what came
    // after it, less than one limit's worth.
    auto locked = database->lock();
    auto [log, copied] = log_state(locked.connection);
    EXPECT_LT(log - copied, kWalAutocheckpointPages);
  }
  auto reopened = testing::open_migrated(file);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(testing::query_i64(*reopened, "SELECT COUNT(*) FROM app_settings WHERE key LIKE 'blob-%'"), 120);
  auto locked = reopened->lock();
  auto statement = Statement::prepare(locked.connection, "PRAGMA integrity_check").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(row_get_string(statement.row(), 0).value(), "ok");
}

// A hold keeps the thread from checkpointing (a step that checkpoints by
// itself must not meet it); what was asked for meanwhile runs after it.
TEST(WalCheckpointer, HoldKeepsTheThreadOutUntilReleased) {
  testing::TempFolder folder;
  auto database = testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_TRUE(database);
  WalCheckpointer* checkpointer = database->checkpointer();
  ASSERT_NE(checkpointer, nullptr);
  const std::uint64_t before = checkpointer->checkpoints();
  {
    CheckpointHold hold(*database, database->lock().connection);
    write_log_pages(*database, "blob-");
    checkpointer->settle();
    EXPECT_EQ(checkpointer->checkpoints(), before);
    // The holder's own checkpoint finds nobody in its way and copies all.
    auto locked = database->lock();
    int log = -1, copied = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(locked.connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied),
              SQLITE_OK);
    EXPECT_EQ(log, 0);
  }
  write_log_pages(*database, "more-");
  checkpointer->settle();
  EXPECT_GT(checkpointer->checkpoints(), before);
}

// One transaction larger than the log's size limit: once it is copied into
// the file, the log file is cut back (it would otherwise keep the whole
// transaction's length on disk), and what was written stays.
TEST(WalCheckpointer, LogFileIsCutBackAfterALargeTransaction) {
  testing::TempFolder folder;
  const auto file = folder.path() / "dorvantel.db";
  auto database = testing::open_migrated(file);
  ASSERT_TRUE(database);
  WalCheckpointer* checkpointer = database->checkpointer();
  ASSERT_NE(checkpointer, nullptr);
  testing::exec(*database, "BEGIN");
  for (int i = 0; i < 400; ++i)
    testing::exec(*database, "INSERT INTO app_settings (key, value) VALUES ('big-" + std::to_string(i) +
                                 "', hex(randomblob(100000)))");
  testing::exec(*database, "COMMIT");
  checkpointer->settle();
  const auto log = std::filesystem::path(file.string() + "-wal");
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_LE(static_cast<long long>(std::filesystem::file_size(log)), kWalSizeLimitBytes);
  EXPECT_EQ(testing::query_i64(*database, "SELECT COUNT(*) FROM app_settings WHERE key LIKE 'big-%'"), 400);
}

}  // namespace
}  // namespace kx
