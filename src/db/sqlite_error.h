// db/sqlite_error.h
//
// `SqliteError`: what the SQLite layer of this program fails with — a failed
// library call (with the connection's message), a column read of the wrong
// storage class or index, a text that is not UTF-8. Callers turn it into an
// AppError under their own event key with `app_error_from_sqlite`; its text
// becomes the detail and never leaves the process.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

struct SqliteError {
  enum class Kind {
    Failure,             // a library call failed; `code` is its extended result code
    InvalidColumnType,   // a column read met a storage class it does not accept
    InvalidColumnIndex,  // a column index at or beyond the row's width
    Conversion,          // TEXT that is not valid UTF-8
    NoRow,               // a single-row query gave no row
  };
  Kind kind = Kind::Failure;
  int code = SQLITE_ERROR;
  std::string message;

  const std::string& display() const { return message; }
  bool is_constraint() const { return kind == Kind::Failure && (code & 0xff) == SQLITE_CONSTRAINT; }
  // A UNIQUE constraint or a primary key refused the row (the library words
  // both "UNIQUE constraint failed"); told by the extended code, never the text.
  bool is_unique_violation() const {
    return kind == Kind::Failure && (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  bool is_busy() const {
    return kind == Kind::Failure && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED);
  }
};

template <class T>
using SqlResult = std::expected<T, SqliteError>;
using SqlStatus = std::expected<void, SqliteError>;

// The failure of the last call on `connection` that returned `rc`.
SqliteError sqlite_error_of(sqlite3* connection, int rc);
inline std::unexpected<SqliteError> sql_fail(SqliteError error) { return std::unexpected(std::move(error)); }

// Makes (and logs) the AppError of a SQLite-layer failure: detail = its text.
AppError app_error_from_sqlite(AppErrorKey key, std::string_view event, SqliteError error);
inline AppError app_error_from_sqlite(std::string_view event, SqliteError error) {
  return app_error_from_sqlite(AppErrorKey::Database, event, std::move(error));
}

// Converts a SQLite-layer result into a command result under `event` (a
// literal), kind Database unless given:
//   auto statement = TRY(db_result(Statement::prepare(connection, sql), "offer.list.prepare"));
template <class T>
[[nodiscard]] Result<T> db_result(std::expected<T, SqliteError> result, std::string_view event,
                                  AppErrorKey key = AppErrorKey::Database) {
  if (!result) return fail(app_error_from_sqlite(key, event, std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

}  // namespace kx
