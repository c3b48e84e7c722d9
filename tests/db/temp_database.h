// A database file in a fresh temporary folder, opened and migrated the way
// the set-up step does it; the folder is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/setup.h"
#include "db/statement.h"
#include "support/temp_folder.h"

namespace kx::testing {

inline std::shared_ptr<Database> open_migrated(const std::filesystem::path& file) {
  auto database = db_open_and_migrate(file);
  if (!database) ADD_FAILURE() << database.error().debug();
  return database ? *database : nullptr;
}

// Runs SQL on the held connection; fails the test on an error.
inline void exec(Database& database, const std::string& sql) {
  auto locked = database.lock();
  auto status = db_exec(locked.connection, sql);
  ASSERT_TRUE(status) << status.error().message << "\n" << sql;
}

inline std::int64_t query_i64(Database& database, const std::string& sql) {
  auto locked = database.lock();
  auto value = db_query_i64(locked.connection, sql);
  EXPECT_TRUE(value) << value.error().message << "\n" << sql;
  return value.value_or(-1);
}

// The first column of the first row as text; "<none>" without a row, "NULL"
// for a null.
inline std::string query_text(Database& database, const std::string& sql) {
  auto locked = database.lock();
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  std::string value = "<none>";
  if (statement && sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                ? "NULL"
                : reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return value;
}

}  // namespace kx::testing
