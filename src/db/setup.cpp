#include "db/setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "db/checkpointer.h"
#include "db/list_tables.h"
#include "db/migrate.h"
#include "db/row.h"
#include "db/settings.h"
#include "db/sql_functions.h"
#include "db/sql_text.h"
#include "platform/folders.h"

namespace kx {

Result<std::shared_ptr<Database>> db_open_and_migrate(const std::filesystem::path& path,
                                                      std::chrono::milliseconds busy_timeout) {
  if (!is_valid_utf8(path.native()))
    return fail(AppError::database("db.setup.path", "database path is not valid UTF-8"));
  // SQLite would create a missing file 0644 less the umask, open to every
  // local user; made here first, it is 0600, and SQLite gives the -wal and
  // -shm files it creates beside it the database file's own mode. A name
  // beginning "file:" is a URI to SQLite, not this file name, and is left to
  // it. When the file cannot be made, SQLite's open below fails and says why.
  if (!path.native().starts_with("file:")) {
    if (int made = open_private_file(path, O_RDWR); made >= 0) ::close(made);
  }
  sqlite3* connection = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.string().c_str(), &connection, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string detail = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
    if (connection) sqlite3_close_v2(connection);
    return fail(AppError::database("db.setup.open", detail));
  }
  sqlite3_extended_result_codes(connection, 1);
  // The search builders cut their patterns to this bound (sql_like_contains),
  // so the connection holds to the same one; sqlite3_limit never raises a
  // bound past the library's own, which a test checks is not lower.
  sqlite3_limit(connection, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, static_cast<int>(kSqlLikePatternMaxBytes));
  auto database = std::make_shared<Database>(connection);
  if (sqlite3_busy_timeout(connection, static_cast<int>(busy_timeout.count())) != SQLITE_OK)
    return fail(AppError::database("db.setup.busy_timeout", sqlite3_errmsg(connection)));
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                             "PRAGMA temp_store = MEMORY"}) {
    if (sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(AppError::database("db.setup.pragma", sqlite3_errmsg(connection)));
  }
  // A checkpoint every ~16 MiB of log instead of SQLite's ~4 MiB: each one
  // waits for the disk twice, and a page that many commits rewrite (the end
  // of a table, a busy index page) is copied once per checkpoint. Every
  // commit is as durable as before; only the log file grows larger. Kept
  // under 4,096 frames, the log's index stays one hash table, so a page read
  // still costs one lookup (a longer log slows every read). The checkpoints
  // run on a thread of their own (db/checkpointer.h); when its connection
  // cannot be opened, SQLite runs them in the commits as usual.
  sqlite3_wal_autocheckpoint(connection, kWalAutocheckpointPages);
  const std::string size_limit = "PRAGMA journal_size_limit = " + std::to_string(kWalSizeLimitBytes);
  if (sqlite3_exec(connection, size_limit.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(AppError::database("db.setup.pragma", sqlite3_errmsg(connection)));
  if (auto checkpointer = WalCheckpointer::start(path, connection))
    database->attach_checkpointer(std::move(checkpointer));
  if (auto registered = db_register_sql_functions(connection); !registered)
    return fail(app_error_from_sqlite("db.setup.functions", std::move(registered).error()));
  for (auto step : {db_migrate_legacy_accounts, db_create_core_tables, db_migrate_schema, db_ensure_list_tables}) {
    auto status = step(*database);
    if (!status) return fail(app_error_from_sqlite("db.setup.migrate", std::move(status).error()));
  }
  return database;
}

bool db_read_error_reporting_switch(Database& database) {
  auto locked = database.lock();
  if (locked.poisoned()) return true;
  auto value = app_settings_read(locked.connection, "error_reporting_enabled");
  return !(value && *value && **value == "0");
}

}  // namespace kx
