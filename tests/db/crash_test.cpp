// A writer killed in the middle of a transaction leaves a file that passes
// the integrity check and holds none of the transaction's rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/settings.h"
#include "db/temp_database.h"

namespace kx {
namespace {

// Forks a child that fills a transaction without committing it, kills the child, then reopens the
// file and counts the rows. The parent's own database is closed before the fork, because an SQLite
// connection must not be carried into a child process. A pipe orders the two processes: the parent
// kills only after the child reports that enough rows are in.
TEST(KilledWriter, LeavesNoPartialRows) {
  testing::TempFolder folder;
  auto file = folder.path() / "dorvantel.db";
  {
    auto database = testing::open_migrated(file);
    ASSERT_TRUE(database);
    testing::exec(*database,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) "
                  "VALUES (1, 'a', 'committed', 'allegro', 'u1')");
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto database = db_open_and_migrate(file);
    // Failures leave through _exit, which skips the exit handlers inherited from the parent; the
    // exit code tells which step failed.
    if (!database) _exit(2);
    auto locked = (*database)->lock();
    if (sqlite3_exec(locked.connection, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    // Enough rows that pages spill from the cache into the write-ahead log
    // before the transaction ends.
    sqlite3_exec(locked.connection, "PRAGMA cache_size = 10", nullptr, nullptr, nullptr);
    for (int id = 2; id < 20000; ++id) {
      std::string sql =
          "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, "
          "message_to_seller) VALUES (" +
          std::to_string(id) + ", 'a', 'e" + std::to_string(id) + "', 'allegro', 'u1', hex(randomblob(200)))";
      if (sqlite3_exec(locked.connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(4);
      if (id == 15000) {
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
      }
    }
    pause();  // never commits
    _exit(0);
  }
  // If the parent kept this write end open, its read would hang when the child exits early;
  // closed, the read returns 0 and the test fails at once.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Measured before reopening, which may fold in or reset the log. The size shows that uncommitted
  // pages did reach the log file, so the reopening has something to discard.
  EXPECT_GT(std::filesystem::file_size(folder.path() / "dorvantel.db-wal"), 100000u);

  auto database = testing::open_migrated(file);
  ASSERT_TRUE(database);
  auto locked = database->lock();
  auto statement = Statement::prepare(locked.connection, "PRAGMA integrity_check").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(row_get_string(statement.row(), 0).value(), "ok");
  EXPECT_EQ(db_query_i64(locked.connection, "SELECT COUNT(*) FROM orders").value(), 1);
}

}  // namespace
}  // namespace kx
