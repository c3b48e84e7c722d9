#include "db/checkpointer.h"

#include "db/setup.h"

namespace kx {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(const std::filesystem::path& path, sqlite3* writer) {
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(path.string().c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    if (own) sqlite3_close_v2(own);
    return nullptr;
  }
  // A checkpoint that meets a reader or another checkpoint gives way at
  // once (PASSIVE does not wait); the next commit asks again.
  sqlite3_busy_timeout(own, 0);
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
// page of it already in the file, and a writer that keeps committing never
// lets the thread get that far. So once the thread has copied the bulk, the
// committing thread copies the few pages committed since (a checkpoint of
// little data and two short waits for the disk) and the log starts over.
int WalCheckpointer::on_commit(void* self, sqlite3* connection, const char* schema, int pages) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  if (pages >= kWalCheckpointBackstopPages) {
    sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (pages < kWalAutocheckpointPages) return SQLITE_OK;
  bool finish_here = false;
  {
    std::lock_guard lock(checkpointer->mutex_);
    if (checkpointer->requested_ || checkpointer->busy_) return SQLITE_OK;
    if (checkpointer->copied_bulk_) {
      checkpointer->copied_bulk_ = false;
      finish_here = true;
    } else {
      checkpointer->requested_ = true;
    }
  }
  if (finish_here) {
    sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else {
    checkpointer->changed_.notify_one();
  }
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopped_ || requested_; });
    if (stopped_) return;
    requested_ = false;
    busy_ = true;
    lock.unlock();
    const bool done = sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
    if (done) checkpoints_.fetch_add(1);
    lock.lock();
    busy_ = false;
    copied_bulk_ = done;
    changed_.notify_all();
  }
}

void WalCheckpointer::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || (!requested_ && !busy_); });
}

}  // namespace kx
