// db/checkpointer.h
//
// `WalCheckpointer`: copies the write-ahead log back into the database file
// on a thread and a connection of its own, so that the thread that commits
// never waits for the disk. SQLite's own checkpoint runs inside the commit
// that crosses the log's limit and waits for two flushes to disk there;
// with the checkpointer that commit only signals this thread.
//
//   (a) after each commit of the writing connection, SQLite reports the log's
//       length (in pages) to the hook; at kWalAutocheckpointPages or more the
//       thread is woken and runs a PASSIVE checkpoint, which never blocks the
//       writer and copies what was committed when it began;
//   (b) the next commit that finds the log still that long, with the
//       thread done, checkpoints the rest itself: only the pages committed
//       since, so the log can start over from its beginning;
//   (c) should the log still reach kWalCheckpointBackstopPages (the thread
//       cannot keep up, or its checkpoint failed), the committing thread
//       checkpoints itself, as SQLite would, so the log stays bounded;
//   (d) every commit is exactly as durable as without it: only who copies
//       the log into the file changes.
// Owned by the Database it serves, and destroyed before its connection.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace kx {

// Log pages at which the committing thread checkpoints by itself.
inline constexpr int kWalCheckpointBackstopPages = 16000;

class WalCheckpointer {
 public:
  // Opens a second connection to the WAL database at `path` and hooks the
  // commits of `writer`; null when that connection cannot be opened (the
  // caller then keeps SQLite's own checkpoints). `writer` must outlive it.
  static std::unique_ptr<WalCheckpointer> start(const std::filesystem::path& path, sqlite3* writer);
  ~WalCheckpointer();  // unhooks the writer, stops the thread, closes its connection
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints completed by the thread so far.
  std::uint64_t checkpoints() const { return checkpoints_.load(); }
  // Blocks until no requested checkpoint is pending (for tests).
  void settle();

 private:
  WalCheckpointer(sqlite3* own, sqlite3* writer);
  static int on_commit(void* self, sqlite3* connection, const char* schema, int pages);
  void run();

  sqlite3* own_;     // the thread's connection
  sqlite3* writer_;  // the hooked connection
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool busy_ = false;
  bool copied_bulk_ = false;  // the thread's last checkpoint succeeded
  bool stopped_ = false;
  std::atomic<std::uint64_t> checkpoints_{0};
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace kx
