// The shape of a database's schema as a set of comparable lines: one per
// table, per column (type, NOT NULL, default, key position), per foreign key
// and per index (columns with their order, unique, partial clause). Column
// order is left out: a column appended by ALTER TABLE on an old file stands
// later than in a new file's CREATE TABLE, which changes no query of the
// program. Automatic indexes are named by their table and columns, since
// their names depend on the order of constraints.
#pragma once

#include <set>
#include <string>

#include "db/database.h"
#include "db/statement.h"

namespace kx::testing {

inline std::string lower_compact(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '"') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

inline std::string text_column(const Row& row, int index) {
  auto value = row_get_opt_string(row, index);
  return value && *value ? **value : std::string("NULL");
}

inline std::set<std::string> schema_shape(Database& database) {
  auto locked = database.lock();
  sqlite3* connection = locked.connection;
  std::set<std::string> lines;
  std::vector<std::string> tables;
  {
    auto statement =
        Statement::prepare(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").value();
    while (statement.step().value()) tables.push_back(row_get_string(statement.row(), 0).value());
  }
  for (const auto& table : tables) {
    lines.insert("table " + table);
    auto columns = Statement::prepare(connection, "PRAGMA table_info(\"" + table + "\")").value();
    while (columns.step().value()) {
      Row row = columns.row();
      lines.insert("column " + table + "." + text_column(row, 1) + " type=" + text_column(row, 2) +
                   " notnull=" + std::to_string(row_get_i64(row, 3).value()) + " default=" + text_column(row, 4) +
                   " pk=" + std::to_string(row_get_i64(row, 5).value()));
    }
    auto keys = Statement::prepare(connection, "PRAGMA foreign_key_list(\"" + table + "\")").value();
    while (keys.step().value()) {
      Row row = keys.row();
      lines.insert("foreign key " + table + "(" + text_column(row, 3) + ") -> " + text_column(row, 2) + "(" +
                   text_column(row, 4) + ") on update " + text_column(row, 5) + " on delete " + text_column(row, 6));
    }
    auto indexes = Statement::prepare(connection, "PRAGMA index_list(\"" + table + "\")").value();
    while (indexes.step().value()) {
      Row row = indexes.row();
      std::string name = text_column(row, 1);
      std::string origin = text_column(row, 3);
      std::string line = "index " + table + " " + (origin == "c" ? name : "(" + origin + ")") +
                         " unique=" + std::to_string(row_get_i64(row, 2).value()) + " (";
      auto parts = Statement::prepare(connection, "PRAGMA index_xinfo(\"" + name + "\")").value();
      while (parts.step().value()) {
        Row part = parts.row();
        if (row_get_i64(part, 5).value() == 0) continue;  // not a key column
        line += text_column(part, 2) + (row_get_i64(part, 3).value() ? " desc" : "") + ",";
      }
      line += ")";
      if (origin == "c") {
        auto sql = Statement::prepare(connection, "SELECT sql FROM sqlite_master WHERE name = ?1").value();
        (void)sql.bind_all(name);
        if (sql.step().value()) {
          std::string text = lower_compact(text_column(sql.row(), 0));
          auto where = text.find("where");
          if (where != std::string::npos) line += " " + text.substr(where);
        }
      }
      lines.insert(line);
    }
  }
  return lines;
}

// The lines of `a` that `b` lacks.
inline std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const auto& line : a)
    if (!b.contains(line)) out.insert(line);
  return out;
}

}  // namespace kx::testing
