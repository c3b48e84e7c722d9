// db/row.h
//
// Typed column reads of one result row, by the rules of SQLite's typed
// column access as this program uses them:
//
//   kind              accepts                     NULL      anything else
//   text              TEXT, valid UTF-8           fails     fails
//   optional text     TEXT, valid UTF-8           absent    fails
//   integer           INTEGER (64-bit)            fails     fails (REAL too)
//   real              REAL; INTEGER converted     fails     fails
//   flag              INTEGER, true when not 0    fails     fails
//
// An index at or beyond the row's width fails with InvalidColumnIndex. A Row
// is a view of the statement's current row; it is valid until the next step.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite_error.h"
#include "support/utf8.h"  // is_valid_utf8, which the text readers apply

namespace kx {

class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
  int column_count() const { return sqlite3_column_count(statement_); }
  sqlite3_stmt* raw() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

[[nodiscard]] SqlResult<std::string> row_get_string(const Row& row, int index);
[[nodiscard]] SqlResult<std::optional<std::string>> row_get_opt_string(const Row& row, int index);
[[nodiscard]] SqlResult<std::int64_t> row_get_i64(const Row& row, int index);
[[nodiscard]] SqlResult<std::optional<std::int64_t>> row_get_opt_i64(const Row& row, int index);
[[nodiscard]] SqlResult<double> row_get_f64(const Row& row, int index);
[[nodiscard]] SqlResult<std::optional<double>> row_get_opt_f64(const Row& row, int index);
[[nodiscard]] SqlResult<bool> row_get_bool(const Row& row, int index);

}  // namespace kx
