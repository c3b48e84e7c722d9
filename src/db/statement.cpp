/*
 * Runs SQLite statements and transactions through owning wrappers that turn result codes into
 * SqliteError values. A Statement is compiled, bound, stepped and then released, which either
 * finalises it or returns it to a process-wide cache keyed by connection and SQL text. Cache
 * entries carry a flag that keeps one compiled statement from being held by two wrappers at once.
 * A Transaction opens a real transaction or a savepoint, depending on the state of the connection,
 * and undoes its work unless commit succeeds.
 */
#include "db/statement.h"

#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace kx {

// Has to run before another call on the same connection, because SQLite keeps only the latest
// error there.
SqliteError sqlite_error_of(sqlite3* connection, int rc) {
  SqliteError error;
  error.kind = SqliteError::Kind::Failure;
  error.code = rc;
  // The extended code of the same failure, also where the connection does
  // not hand extended codes back from its calls.
  if (connection) {
    const int extended = sqlite3_extended_errcode(connection);
    // The extended code is taken only when its low byte agrees with `rc`, so an unrelated error is
    // not picked up. For a UNIQUE failure `rc` may be 19 and the extended code 2067, whose low
    // byte is 19; is_unique_violation depends on getting the longer one.
    if ((extended & 0xff) == (rc & 0xff)) error.code = extended;
  }
  const char* message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
  error.message = message;
  return error;
}

AppError app_error_from_sqlite(AppErrorKey key, std::string_view event, SqliteError error) {
  return app_error_new(key, event, std::move(error.message));
}

// The length is passed to SQLite as an int, hence the size check first. Only the first statement
// in `sql` is compiled, as no tail pointer is asked for; db_exec runs several.
SqlResult<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  if (sql.size() > static_cast<size_t>(INT_MAX))
    return sql_fail(SqliteError{SqliteError::Kind::Failure, SQLITE_TOOBIG, "statement too long"});
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    // The error is read before the finalize call, which could replace the connection's message.
    SqliteError error = sqlite_error_of(connection, rc);
    sqlite3_finalize(statement);
    return sql_fail(std::move(error));
  }
  if (statement == nullptr)  // only white space or a comment
    return sql_fail(SqliteError{SqliteError::Kind::Failure, SQLITE_MISUSE, "empty statement"});
  return Statement(connection, statement);
}

namespace {

// The compiled statements of every connection, by program text. The lock
// guards the maps only: a connection's statements are used under its
// Database lock, one holder at a time.
struct CachedEntry {
  sqlite3_stmt* statement = nullptr;
  // True while a Statement holds the pointer; prepare_cached sets it and release clears it.
  bool handed_out = false;
};
// The transparent hash lets the cache be searched with a string_view, without building a
// std::string on each hit.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ConnectionCache = std::unordered_map<std::string, CachedEntry, TextHash, std::equal_to<>>;
struct StatementCaches {
  std::mutex mutex;
  std::unordered_map<sqlite3*, ConnectionCache> by_connection;
};
// Never destroyed: a connection may close during static destruction.
StatementCaches& statement_caches() {
  static auto* caches = new StatementCaches;
  return *caches;
}

}  // namespace

SqlResult<Statement> Statement::prepare_cached(sqlite3* connection, std::string_view sql) {
  StatementCaches& caches = statement_caches();
  {
    std::lock_guard lock(caches.mutex);
    ConnectionCache& cache = caches.by_connection[connection];
    if (auto found = cache.find(sql); found != cache.end()) {
      // This compiles with the mutex held, which works because prepare never takes it.
      if (found->second.handed_out) return prepare(connection, sql);
      found->second.handed_out = true;
      return Statement(connection, found->second.statement, true);
    }
  }
  // A first use compiles outside the lock, so other connections can reach their caches meanwhile.
  auto fresh = prepare(connection, sql);
  if (!fresh) return fresh;
  std::lock_guard lock(caches.mutex);
  auto [entry, inserted] = caches.by_connection[connection].try_emplace(std::string(sql));
  // If the text was entered since the first look, that entry stays and this statement remains
  // uncached, to be finalised by its own wrapper.
  if (!inserted) return fresh;
  entry->second = CachedEntry{fresh->statement_, true};
  fresh->cached_ = true;
  return fresh;
}

// The reset and clearing come before the entry is marked free, so the next holder never meets old
// bindings or an open cursor. The entry is found by pointer, a walk over the connection's cached
// texts. If the cache has been released in the meantime, no entry matches and the statement is
// finalised here.
void Statement::release() {
  if (!statement_) return;
  if (cached_) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    StatementCaches& caches = statement_caches();
    std::lock_guard lock(caches.mutex);
    if (auto cache = caches.by_connection.find(connection_); cache != caches.by_connection.end()) {
      for (auto& [text, entry] : cache->second) {
        if (entry.statement != statement_) continue;
        entry.handed_out = false;
        statement_ = nullptr;
        return;
      }
    }
  }
  sqlite3_finalize(statement_);
  statement_ = nullptr;
}

void db_statement_cache_release(sqlite3* connection) {
  StatementCaches& caches = statement_caches();
  std::lock_guard lock(caches.mutex);
  auto cache = caches.by_connection.find(connection);
  if (cache == caches.by_connection.end()) return;
  // Statements still in use are skipped, since finalising them would leave their wrappers with
  // dangling pointers.
  for (auto& [text, entry] : cache->second)
    if (!entry.handed_out) sqlite3_finalize(entry.statement);
  caches.by_connection.erase(cache);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      cached_(std::exchange(other.cached_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is given up first, or its pointer would be lost and its cache
    // entry stay marked as handed out.
    release();
    connection_ = std::exchange(other.connection_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    cached_ = std::exchange(other.cached_, false);
  }
  return *this;
}

Statement::~Statement() { release(); }

namespace {
SqlStatus bound(sqlite3* connection, int rc) {
  if (rc == SQLITE_OK) return {};
  return sql_fail(sqlite_error_of(connection, rc));
}
}  // namespace

SqlStatus Statement::bind_text(int index, std::string_view value) {
  // A view without bytes (std::string_view{}) has a null pointer, which
  // SQLite would bind as NULL; it is an empty text like any other.
  return bound(connection_, sqlite3_bind_text64(statement_, index, value.data() ? value.data() : "", value.size(),
                                                SQLITE_TRANSIENT, SQLITE_UTF8));
}
SqlStatus Statement::bind_i64(int index, std::int64_t value) {
  return bound(connection_, sqlite3_bind_int64(statement_, index, value));
}
SqlStatus Statement::bind_f64(int index, double value) {
  return bound(connection_, sqlite3_bind_double(statement_, index, value));
}
SqlStatus Statement::bind_null(int index) { return bound(connection_, sqlite3_bind_null(statement_, index)); }

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteError error = sqlite_error_of(connection_, rc);
  sqlite3_reset(statement_);
  return sql_fail(std::move(error));
}

// Rows the statement yields, as with RETURNING, are stepped over and dropped.
SqlResult<int> Statement::execute() {
  for (;;) {
    auto has_row = step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
  }
  // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so it is read before
  // anything else can run.
  int changes = sqlite3_changes(connection_);
  sqlite3_reset(statement_);
  return changes;
}

// Bindings survive a reset. A statement that has been stepped must be reset before it is bound
// again, or SQLite refuses the bind with SQLITE_MISUSE.
void Statement::reset() { sqlite3_reset(statement_); }

SqlStatus db_exec(sqlite3* connection, std::string_view sql) {
  std::string text(sql);  // sqlite3_exec wants a terminated text
  char* message = nullptr;
  // Execution stops at the first failing statement; the ones before it keep their effect unless a
  // surrounding transaction is rolled back.
  int rc = sqlite3_exec(connection, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  SqliteError error{SqliteError::Kind::Failure, rc, message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return sql_fail(std::move(error));
}

SqlResult<Transaction> Transaction::begin(sqlite3* connection) {
  // Autocommit is off exactly while a transaction is open. Savepoints may share one name because
  // SQLite resolves it to the innermost, so nested Transactions must end in reverse order of their
  // start.
  const bool nested = sqlite3_get_autocommit(connection) == 0;
  if (auto status = db_exec(connection, nested ? "SAVEPOINT kx_nested" : "BEGIN DEFERRED"); !status)
    return sql_fail(std::move(status).error());
  return Transaction(connection, nested);
}

Transaction::~Transaction() { rollback(); }

SqlStatus Transaction::commit() {
  if (!connection_) return {};
  auto status = db_exec(connection_, nested_ ? "RELEASE kx_nested" : "COMMIT");
  // Clearing the pointer marks the transaction as finished, which turns the destructor's rollback
  // and a second commit into no-ops.
  if (status) connection_ = nullptr;
  return status;  // a failed COMMIT leaves the transaction open: the destructor rolls it back
}

// ROLLBACK TO undoes the work but keeps the savepoint on the stack, so RELEASE has to follow. The
// outer case checks autocommit first, as SQLite may already have ended the transaction after an
// error.
void Transaction::rollback() {
  if (!connection_) return;
  if (nested_) {
    // Fails harmlessly when SQLite has already rolled the whole transaction
    // back (a full disk, for one): nothing of this savepoint is left then.
    sqlite3_exec(connection_, "ROLLBACK TO kx_nested; RELEASE kx_nested", nullptr, nullptr, nullptr);
  } else if (sqlite3_get_autocommit(connection_) == 0) {
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  connection_ = nullptr;
}

}  // namespace kx
