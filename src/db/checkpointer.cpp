#include "db/checkpointer.h"

#include <cstdint>
#include <cstdlib>

#include "db/setup.h"
#include "db/statement.h"
#include "support/log.h"

namespace kx {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(const std::filesystem::path& path, sqlite3* writer) {
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(path.string().c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    if (own) sqlite3_close_v2(own);
    return nullptr;
  }
  // A connection learns that the file is in WAL mode only when it first
  // reads it; until then its checkpoints do nothing (and report success).
  // The writer has switched the file to WAL before this runs.
  sqlite3_busy_timeout(own, 1000);
  bool in_wal = false;
  if (auto probe = Statement::prepare(own, "PRAGMA journal_mode"); probe && probe->step().value_or(false)) {
    auto mode = row_get_string(probe->row(), 0);
    in_wal = mode && *mode == "wal";
  }
  if (!in_wal) {
    sqlite3_close_v2(own);
    return nullptr;
  }
  // A checkpoint that meets another checkpoint gives way at once (PASSIVE
  // does not wait for readers or writers); the next commit asks again.
  sqlite3_busy_timeout(own, 0);
  const std::string size_limit = "PRAGMA journal_size_limit = " + std::to_string(kWalSizeLimitBytes);
  sqlite3_exec(own, size_limit.c_str(), nullptr, nullptr, nullptr);
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(own, writer));
}

WalCheckpointer::WalCheckpointer(sqlite3* own, sqlite3* writer)
    : own_(own), writer_(writer), thread_([this] { run(); }) {
  sqlite3_wal_hook(writer_, &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
  sqlite3_wal_hook(writer_, nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  thread_.join();
  sqlite3_close_v2(own_);
}

// Runs on the committing thread, after the commit, with its write lock
// released. A non-zero return would be reported as the commit's error.
//
// The log starts again from its beginning only at a write that finds every
// page of it already in the file, which a writer that keeps committing
// rarely lets the thread achieve: then the log grows until the backstop,
// where the committing thread copies what is left (little, the thread has
// copied the bulk) and the log starts over.
int WalCheckpointer::on_commit(void* self, sqlite3* connection, const char* schema, int pages) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  if (pages >= kWalCheckpointBackstopPages) {
    int log_pages = -1, copied_pages = -1;
    const bool all = sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, &log_pages,
                                               &copied_pages) == SQLITE_OK &&
                     copied_pages == log_pages;
    // A log this long (a large transaction, a long batch) and now all in
    // the file is cut back at once, by its writer between transactions (a
    // truncation by another connection would end the writer's next
    // transaction with a changed log under its snapshot). It gives way at
    // once to a reader in its way; the file is then cut back when the log
    // next starts over (journal_size_limit).
    if (all) {
      int timeout = 0;
      sqlite3_exec(
          connection, "PRAGMA busy_timeout",
          [](void* out, int, char** values, char**) {
            if (values[0]) *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
          },
          &timeout, nullptr);
      sqlite3_busy_timeout(connection, 0);
      sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      sqlite3_busy_timeout(connection, timeout);
    }
    return SQLITE_OK;
  }
  if (pages < kWalAutocheckpointPages) return SQLITE_OK;
  {
    std::lock_guard lock(checkpointer->mutex_);
    if (checkpointer->requested_ || checkpointer->busy_) return SQLITE_OK;
    checkpointer->requested_ = true;
  }
  checkpointer->changed_.notify_one();
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || (requested_ && holds_ == 0); });
    if (stopped_) return;
    requested_ = false;
    busy_ = true;
    lock.unlock();
    int log_pages = -1, copied_pages = -1;
    const bool done =
        sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied_pages) == SQLITE_OK &&
        copied_pages > 0;
    if (done) checkpoints_.fetch_add(1);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void WalCheckpointer::hold() {
  std::unique_lock lock(mutex_);
  ++holds_;
  changed_.wait(lock, [this] { return !busy_; });
}

void WalCheckpointer::release() {
  {
    std::lock_guard lock(mutex_);
    --holds_;
  }
  changed_.notify_all();
}

void WalCheckpointer::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || ((!requested_ || holds_ > 0) && !busy_); });
}

CheckpointHold::CheckpointHold(Database& database, sqlite3* connection) : checkpointer_(database.checkpointer()) {
  if (checkpointer_) checkpointer_->hold();
  auto previous = db_query_i64(connection, "PRAGMA wal_autocheckpoint");
  if (!previous || *previous <= 0 || *previous > INT32_MAX) return;
  if (sqlite3_wal_autocheckpoint(connection, 0) != SQLITE_OK) return;
  automatic_ = connection;
  previous_threshold_ = static_cast<int>(*previous);
}

CheckpointHold::~CheckpointHold() {
  if (checkpointer_) checkpointer_->release();
  // SQLite answers this with SQLITE_OK on an open connection. Should it fail,
  // only the committing thread's automatic checkpoints stay off, and the
  // checkpointer thread still folds the log; so it is logged, not raised
  // from a destructor.
  if (automatic_) {
    if (int rc = sqlite3_wal_autocheckpoint(automatic_, previous_threshold_); rc != SQLITE_OK)
      app_log("WARN", "db.checkpoint", "wal_autocheckpoint not restored: " + std::string(sqlite3_errstr(rc)));
  }
}

}  // namespace kx
