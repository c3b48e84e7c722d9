// db/database.h
//
// `Database`: the one SQLite connection of the process behind a blocking lock
// that carries a broken mark (support/poison.h). A command takes the lock for
// one step of database work and never holds it across a network wait.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "support/app_error.h"
#include "support/poison.h"

namespace kx {

class Database {
 public:
  // Takes ownership of an open connection.
  explicit Database(sqlite3* connection);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Holds the lock while alive; `poisoned()` tells the broken-lock path.
  struct Locked {
    PoisonGuard guard;
    sqlite3* connection;
    bool poisoned() const { return guard.poisoned(); }
  };
  Locked lock();

  PoisonMutex& mutex() { return mutex_; }

 private:
  sqlite3* connection_;
  PoisonMutex mutex_;
};

}  // namespace kx
