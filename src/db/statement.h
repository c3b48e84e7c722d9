// db/statement.h
//
// The one thin wrapper of SQLite statements: prepared on the held
// connection, bound with numbered parameters (?1, ?2, ...), stepped, and
// finalised when the wrapper goes out of scope. Only names that the program
// itself supplies are ever formatted into SQL; every outside value is bound.
//
// Hot write paths (one call per saved order) use `prepare_cached` instead:
// the statement is compiled once per connection and text, and going out of
// scope resets it, clears its parameters and hands it back for the next use.
// A cached statement behaves exactly like a fresh one (SQLite re-prepares it
// by itself after a schema change). The cache of a connection is released
// by `db_statement_cache_release` before the connection closes (Database
// does this); a text already handed out and not yet back (a nested use)
// gets a fresh, uncached statement.
//
//   auto statement = TRY(db_result(Statement::prepare(connection, "SELECT value FROM t WHERE k = ?1"),
//                                  "area.step.prepare"));
//   TRY_STATUS(db_result(statement.bind_all(key), "area.step.bind"));
//   while (TRY(db_result(statement.step(), "area.step.query"))) { ... statement.row() ... }
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/row.h"
#include "db/sqlite_error.h"

namespace kx {

class Statement {
 public:
  [[nodiscard]] static SqlResult<Statement> prepare(sqlite3* connection, std::string_view sql);
  // One statement of fixed program text, kept compiled for the connection.
  [[nodiscard]] static SqlResult<Statement> prepare_cached(sqlite3* connection, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameter `index` counts from 1. Texts are copied by SQLite. An empty
  // view binds an empty text (''), never NULL; NULL is bind_null or an
  // empty optional.
  [[nodiscard]] SqlStatus bind_text(int index, std::string_view value);
  [[nodiscard]] SqlStatus bind_i64(int index, std::int64_t value);
  [[nodiscard]] SqlStatus bind_f64(int index, double value);
  [[nodiscard]] SqlStatus bind_null(int index);

  template <class T>
  [[nodiscard]] SqlStatus bind(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
      return bind_null(index);
    } else if constexpr (requires {
                           value.has_value();
                           *value;
                         }) {
      return value.has_value() ? bind(index, *value) : bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bind_i64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      return bind_i64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      return bind_f64(index, static_cast<double>(value));
    } else {
      static_assert(std::is_convertible_v<const T&, std::string_view>, "bind: unsupported value type");
      return bind_text(index, std::string_view(value));
    }
  }

  // Binds ?1, ?2, ... in order.
  template <class... Args>
  [[nodiscard]] SqlStatus bind_all(const Args&... values) {
    int index = 0;
    SqlStatus status;
    // The fold stops at the first failed bind; its failure is kept in `status`.
    (void)(((status = bind(++index, values)), status.has_value()) && ...);
    return status;
  }

  // true: a row is ready (see row()); false: done. On a failure the
  // statement is reset and the connection's error returned.
  [[nodiscard]] SqlResult<bool> step();
  // Steps to the end; the number of rows changed by the statement.
  [[nodiscard]] SqlResult<int> execute();
  void reset();

  Row row() const { return Row(statement_); }
  sqlite3_stmt* raw() const { return statement_; }
  sqlite3* connection() const { return connection_; }

 private:
  Statement(sqlite3* connection, sqlite3_stmt* statement, bool cached = false)
      : connection_(connection), statement_(statement), cached_(cached) {}
  void release();
  sqlite3* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool cached_ = false;  // handed back to the connection's cache instead of finalised
};

// Finalises the cached statements of `connection`; one still handed out is
// finalised when it comes back. Call before closing the connection.
void db_statement_cache_release(sqlite3* connection);

// Runs one or more statements without parameters (sqlite3_exec).
[[nodiscard]] SqlStatus db_exec(sqlite3* connection, std::string_view sql);

// Prepares, binds and runs a statement that returns no rows; the change count.
template <class... Args>
[[nodiscard]] SqlResult<int> db_execute(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return sql_fail(std::move(bound).error());
  return statement->execute();
}

// db_execute with the statement kept compiled (Statement::prepare_cached).
template <class... Args>
[[nodiscard]] SqlResult<int> db_execute_cached(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return sql_fail(std::move(bound).error());
  return statement->execute();
}

// The first column of the first row as an integer; NoRow when none.
template <class... Args>
[[nodiscard]] SqlResult<std::int64_t> db_query_i64(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  if (!*has_row) return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "query returned no rows"});
  return row_get_i64(statement->row(), 0);
}

// "BEGIN DEFERRED" ... "COMMIT" on a held connection; rolls back when it is
// destroyed while still open (a failure return or an exception).
//
// Begun while the connection is already inside a transaction (a caller that
// groups several saves into one commit), it is a savepoint of that
// transaction instead: commit releases it, rollback undoes exactly its own
// work and leaves the caller's transaction open. Either way the work between
// begin and commit is all or nothing.
class Transaction {
 public:
  [[nodiscard]] static SqlResult<Transaction> begin(sqlite3* connection);
  Transaction(Transaction&& other) noexcept : connection_(other.connection_), nested_(other.nested_) {
    other.connection_ = nullptr;
  }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  [[nodiscard]] SqlStatus commit();
  void rollback();

 private:
  Transaction(sqlite3* connection, bool nested) : connection_(connection), nested_(nested) {}
  sqlite3* connection_;
  bool nested_;  // a savepoint inside the caller's transaction
};

}  // namespace kx
