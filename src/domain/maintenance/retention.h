// domain/maintenance/retention.h
//
// Retention: the signed-in owner's switch and age limit, kept per owner in
// `app_settings` under "<name>:<owner>", the automatic run that acts at most
// once per UTC calendar date, and the purge of the owner's orders older than
// a number of months (30 days of 86,400 seconds each, back from now). The
// purge removes the orders with every dependent row in one transaction, then
// their label files, then compacts the database file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {

struct AppContext;

// What a purge removed. freedBytes is negative when the file grew.
// kept_to_ship: old orders a retention purge left because they still wait
// to be shipped.
struct PurgeResult {
  std::uint64_t orders = 0;
  std::uint64_t labels_deleted = 0;
  std::int64_t freed_bytes = 0;
  std::uint64_t kept_to_ship = 0;
  bool operator==(const PurgeResult&) const = default;
};

struct RetentionSettingsDto {
  bool enabled = false;
  std::uint32_t months = 12;
  bool operator==(const RetentionSettingsDto&) const = default;
};

inline constexpr std::uint32_t kDefaultRetentionMonths = 12;
inline constexpr std::int64_t kSecondsPerRetentionMonth = 30LL * 86'400;

inline constexpr std::string_view kRetentionEnabled = "retention_enabled";
inline constexpr std::string_view kRetentionMonths = "retention_months";
inline constexpr std::string_view kRetentionLastRun = "retention_last_run";

// The stored text of a per-owner setting, or absent (no row, NULL, or any
// SQLite failure). The caller holds the lock.
std::optional<std::string> retention_setting_get(sqlite3* connection, std::string_view owner, std::string_view name);
// Upserts a per-owner setting; the failure under `event` (a literal).
[[nodiscard]] Status retention_setting_set(sqlite3* connection, std::string_view owner, std::string_view name,
                                           std::string_view value, std::string_view event);

// A stored months text: an optional "+", then one or more ASCII digits, within
// 32 bits; anything else (absent included) reads as 12.
std::uint32_t parse_retention_months(const std::optional<std::string>& stored);

// The UTC calendar date "YYYY-MM-DD" of a time.
std::string utc_date_text(WallTime time);
// now - max(months, 1) x 30 days, as RFC 3339 UTC text; a cutoff before the
// year 0000 fails with kind Database, event "maintenance.cutoff".
[[nodiscard]] Result<std::string> retention_cutoff_text(WallTime now, std::uint32_t months);

[[nodiscard]] Result<RetentionSettingsDto> get_retention_settings(Database& database);
// Stores the switch and the months (0 is stored as 1).
[[nodiscard]] Status set_retention_settings(Database& database, const RetentionSettingsDto& settings);
// When retention is on and has not run today (UTC, by the app's clock): marks
// today, then purges with the stored months. Zeros otherwise.
[[nodiscard]] Result<PurgeResult> run_retention_if_due(const AppContext& app, Database& database);
// The owner's orders whose earliest line purchase time (or, without one, the
// marketplace's last-change time) is before the cutoff, except the orders
// still to ship (confirmed, not cancelled, not sent, archived or shipped,
// no active shipment), which it keeps and counts in kept_to_ship. When it
// removes any, the cutoff becomes the owner's kOrdersRemovedBefore (the
// later of the stored one and it). Takes the lock itself.
[[nodiscard]] Result<PurgeResult> purge_orders_older_than(const AppContext& app, Database& database,
                                                          std::uint32_t months);

}  // namespace kx
