// infrastructure/print_engine/print_journal.h
//
// The print-job journal (table print_jobs, installation-wide, not scoped by
// owner): one row per print attempt that reached the engine, written once,
// never updated, the newest 240 kept. A row can be printed again from its
// spool copy while that copy exists (the spool keeps the newest 60).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/app_error.h"

namespace kx {

class Database;
struct PrintServices;
enum class PrintProfile : std::uint8_t;

inline constexpr std::int64_t kJournalKeep = 240;
inline constexpr std::uint32_t kJournalDefaultLimit = 30;
inline constexpr std::uint32_t kJournalMaxLimit = 200;

// One attempt as printing knows it.
struct PrintJobRecord {
  PrintProfile profile;
  std::string document;
  std::optional<std::string> printer;  // null: the engine chose the default
  std::uint32_t copies = 1;
  std::optional<std::string> engine;   // the road's text on success
  std::string status;                  // "ok" / "error"
  std::optional<std::string> message;  // the failure's display text
  std::filesystem::path spool_path;
};

// Writes the row and trims the journal to 240 rows. Never fails its caller:
// a broken lock is logged (as every AppError is) and loses the row; a
// statement failure loses it silently.
void print_job_record(PrintServices& services, Database& database, const PrintJobRecord& record);

// One row as the interface sees it (no spool path; "reprintable" instead).
struct PrintJobEntry {
  std::int64_t id = 0;
  std::string created_at;
  std::string kind;
  std::string document;
  std::optional<std::string> printer;
  std::int64_t copies = 1;
  std::optional<std::string> engine;
  std::string status;
  std::optional<std::string> message;
  bool reprintable = false;
};

// The newest rows first; `limit` absent gives 30, 0 gives 1, above 200 gives 200.
[[nodiscard]] Result<std::vector<PrintJobEntry>> list_print_jobs(Database& database,
                                                                 std::optional<std::uint32_t> limit);

// Prints the row's spool copy again with its profile's current copies and
// the row's printer (null: the profile's printer); writes a new row.
[[nodiscard]] Status reprint_job(PrintServices& services, Database& database, std::int64_t job_id);

}  // namespace kx
