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
//   (b) a writer that never pauses keeps the log from starting over (it
//       can only start over at a write that finds all of it copied), so the
//       log then grows to kWalCheckpointBackstopPages, where the committing
//       thread copies the little that is left itself, as SQLite would, and
//       the log starts over; it is bounded also when the thread cannot keep
//       up or its checkpoint fails. A log copied whole there is truncated
//       by the committing thread too (giving way to a reader at once), so
//       that the file does not keep a large transaction's length;
//   (c) every commit is exactly as durable as without it: only who copies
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

#include "db/database.h"

namespace kx {

// Log pages (64 MiB) at which the committing thread checkpoints by itself.
inline constexpr int kWalCheckpointBackstopPages = 16000;

class WalCheckpointer {
 public:
  // Opens a second connection to the WAL database at `path` and hooks the
  // commits of `writer`; null when that connection cannot be opened (the
  // caller then keeps SQLite's own checkpoints), as when the file is not
  // in WAL mode. `writer` must outlive it.
  static std::unique_ptr<WalCheckpointer> start(const std::filesystem::path& path, sqlite3* writer);
  ~WalCheckpointer();  // unhooks the writer, stops the thread, closes its connection
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints of the thread so far that copied pages into the file.
  std::uint64_t checkpoints() const { return checkpoints_.load(); }
  // Blocks until no requested checkpoint is pending (for tests).
  void settle();

  // While held (CheckpointHold), the thread starts no checkpoint and one
  // under way has ended; requests made meanwhile run after the release.
  void hold();
  void release();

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
  int holds_ = 0;
  bool stopped_ = false;
  std::atomic<std::uint64_t> checkpoints_{0};
  std::thread thread_;  // last: starts once the rest is built
};

// No checkpoint but the holder's own while alive, for a step that
// checkpoints the log itself and must find all of it copied (a purge,
// which also should not copy pages that its VACUUM replaces a moment
// later). The checkpointer's thread is held (a checkpoint of its
// connection would make the holder's give way at once), and SQLite's
// automatic checkpoints on `connection`, where they are in use, are off
// until the hold ends, then at the previous threshold again. A log hook of
// someone else (PRAGMA wal_autocheckpoint then reads 0) is left alone.
// `connection` is the database's, and the caller holds its lock.
class CheckpointHold {
 public:
  CheckpointHold(Database& database, sqlite3* connection);
  ~CheckpointHold();
  CheckpointHold(const CheckpointHold&) = delete;
  CheckpointHold& operator=(const CheckpointHold&) = delete;

 private:
  WalCheckpointer* checkpointer_;
  sqlite3* automatic_ = nullptr;  // set when SQLite's threshold was changed
  int previous_threshold_ = 0;
};

}  // namespace kx
