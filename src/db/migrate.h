// db/migrate.h
//
// The start-up migration. The set-up step runs, in this order and once per
// process, `db_migrate_legacy_accounts`, `db_create_core_tables` and
// `db_migrate_schema`; each takes the Database lock in the fatal form ("Nie
// udało się zablokować bazy danych") for its whole run and returns the SQLite
// failure that stopped it.
//
// Invariants:
//   1. Every schema statement is guarded (IF NOT EXISTS, a column or table
//      check) or journalled in `schema_migrations`, so running the sequence
//      on a current database changes no table or index.
//   2. A numbered migration's work and its journal row commit together in one
//      "BEGIN DEFERRED" transaction; a failure rolls it back and the next
//      start tries it again from its first step (the add-column steps that
//      migrations 2 and 3 run before their transaction stay).
//   3. Versions are applied in ascending order, each at most once; there is
//      no downgrade.
//
// The one-off data repairs that the sequence calls are in db/repairs.h.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/sqlite_error.h"

namespace kx {

inline constexpr const char* kMigrationLockFault = "Nie udało się zablokować bazy danych";

[[nodiscard]] SqlStatus db_migrate_legacy_accounts(Database& database);
[[nodiscard]] SqlStatus db_create_core_tables(Database& database);
[[nodiscard]] SqlStatus db_migrate_schema(Database& database);

// The operations the steps are made of, on a held connection. Table and
// column names are the program's own and are formatted into SQL unquoted.
[[nodiscard]] SqlResult<bool> db_table_exists(sqlite3* connection, std::string_view table);
[[nodiscard]] SqlResult<bool> db_column_exists(sqlite3* connection, std::string_view table, std::string_view column);
[[nodiscard]] SqlResult<std::set<std::string>> db_table_columns(sqlite3* connection, std::string_view table);
// Runs "ALTER TABLE {table} ADD COLUMN {column} {declaration}" when `columns`
// lacks the column, and adds it to the set.
[[nodiscard]] SqlStatus db_add_column_if_missing(sqlite3* connection, std::string_view table,
                                                 std::set<std::string>& columns, std::string_view column,
                                                 std::string_view declaration);
// Runs the complete ALTER statement when the column is missing.
[[nodiscard]] SqlStatus db_ensure_column(sqlite3* connection, std::string_view table, std::string_view column,
                                         std::string_view alter_sql);
[[nodiscard]] SqlResult<bool> db_migration_applied(sqlite3* connection, int version);
// The stock schema step; run twice by db_migrate_schema.
[[nodiscard]] SqlStatus db_create_stock_tables(sqlite3* connection);

// The numbered migrations, in order (version = index + 1).
inline constexpr int kMigrationCount = 27;
std::string_view db_migration_name(int version);

}  // namespace kx
