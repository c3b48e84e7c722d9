// db/setup.h
//
// The database half of the set-up step: open or create `dorvantel.db` with the
// application's flags, busy time-out and pragmas, migrate it, and read the
// error-reporting switch from the settings table.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "db/database.h"
#include "support/app_error.h"

namespace kx {

// Pages of write-ahead log after which a commit checkpoints it.
inline constexpr int kWalAutocheckpointPages = 4000;

// The size the write-ahead log file is cut back to (PRAGMA
// journal_size_limit, on every connection of the file) whenever the log
// starts over: one large transaction grows it far past its usual length,
// and it would otherwise stay that long on disk, to be read again at the
// next start after a kill.
inline constexpr long long kWalSizeLimitBytes = 64LL * 1024 * 1024;

// How long a statement waits for a lock that another connection holds.
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{15000};

// Opens (creating when missing) and migrates the database at `path`. A lock
// held elsewhere for longer than `busy_timeout` fails the set-up.
Result<std::shared_ptr<Database>> db_open_and_migrate(const std::filesystem::path& path,
                                                      std::chrono::milliseconds busy_timeout = kDatabaseBusyTimeout);

// Off only when the "error_reporting_enabled" row holds exactly the text "0";
// a missing row, any other value, a failed statement or a broken lock leave it on.
bool db_read_error_reporting_switch(Database& database);

}  // namespace kx
