#include "domain/maintenance/retention.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "db/checkpointer.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/maintenance_files.h"
#include "domain/maintenance/purge.h"
#include "domain/maintenance/sql_steps.h"
#include "lib/app_context.h"

namespace kx {

namespace {

std::string owner_key(std::string_view name, std::string_view owner) {
  std::string key(name);
  key += ':';
  key += owner;
  return key;
}

// Seconds since 1970 of 0000-01-01T00:00:00Z, the earliest time written
// with a four-digit year.
constexpr std::int64_t kYearZeroSeconds = -62'167'219'200;

std::string format_utc(std::int64_t seconds, std::int64_t nanos) {
  using namespace std::chrono;
  std::int64_t days = seconds / 86'400;
  std::int64_t second_of_day = seconds % 86'400;
  if (second_of_day < 0) {
    second_of_day += 86'400;
    days -= 1;
  }
  year_month_day date{sys_days{std::chrono::days{days}}};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                static_cast<long long>(second_of_day % 60));
  std::string text = buffer;
  if (nanos != 0) {
    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    if (nanos % 1'000'000 == 0)
      std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    text += buffer;
  }
  text += "+00:00";
  return text;
}

std::pair<std::int64_t, std::int64_t> split_seconds(WallTime time) {
  using namespace std::chrono;
  auto nanos_total = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  std::int64_t seconds = nanos_total / 1'000'000'000;
  std::int64_t nanos = nanos_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  return {seconds, nanos};
}

// The owner's (?1) orders older than the cutoff (?2): one of their lines
// bought before it, or no dated line and a last change before it.
constexpr std::string_view kOldOrders =
    "SELECT oi.order_db_id FROM order_items oi CROSS JOIN orders o ON o.id = oi.order_db_id "
    "WHERE oi.bought_at < ?2 AND o.owner = ?1 "
    "UNION "
    "SELECT o.id FROM orders o WHERE o.owner = ?1 AND o.external_updated_at < ?2 AND NOT EXISTS ("
    "SELECT 1 FROM order_items oi WHERE oi.order_db_id = o.id AND oi.bought_at IS NOT NULL)";

// An order `o` still to ship: confirmed (paid, or cash on delivery), neither
// cancelled nor sent nor delivered, not marked shipped or archived here, and
// without a shipment that is neither cancelled nor failed.
constexpr std::string_view kToShip =
    "(o.canonical_status = 'CONFIRMED' AND o.canonical_fulfillment_status NOT IN ('SHIPPED', 'DELIVERED', "
    "'CANCELED') AND o.local_status IS NULL AND NOT EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner "
    "AND s.order_db_id = o.id AND s.status NOT IN ('CANCELED', 'FAILED')))";

}  // namespace

std::optional<std::string> retention_setting_get(sqlite3* connection, std::string_view owner, std::string_view name) {
  auto value = app_settings_read(connection, owner_key(name, owner));
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status retention_setting_set(sqlite3* connection, std::string_view owner, std::string_view name, std::string_view value,
                             std::string_view event) {
  return db_result(app_settings_upsert(connection, owner_key(name, owner), value), event);
}

std::uint32_t parse_retention_months(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultRetentionMonths;
  std::string_view text = *stored;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultRetentionMonths;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultRetentionMonths;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF'FFFFull) return kDefaultRetentionMonths;
  }
  return static_cast<std::uint32_t>(value);
}

std::string utc_date_text(WallTime time) {
  auto [seconds, nanos] = split_seconds(time);
  return format_utc(seconds, nanos).substr(0, 10);
}

Result<std::string> retention_cutoff_text(WallTime now, std::uint32_t months) {
  auto [seconds, nanos] = split_seconds(now);
  // At most 4,294,967,295 x 2,592,000 s: well inside 64 bits.
  std::int64_t cutoff =
      seconds - static_cast<std::int64_t>(std::max<std::uint32_t>(months, 1)) * kSecondsPerRetentionMonth;
  if (cutoff < kYearZeroSeconds)
    return fail(AppError::database("maintenance.cutoff",
                                   "retention of " + std::to_string(months) + " months reaches before the year 0"));
  return format_utc(cutoff, nanos);
}

Result<RetentionSettingsDto> get_retention_settings(Database& database) {
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
  RetentionSettingsDto settings;
  settings.enabled = retention_setting_get(locked.connection, owner, kRetentionEnabled) == "1";
  settings.months = parse_retention_months(retention_setting_get(locked.connection, owner, kRetentionMonths));
  return settings;
}

Status set_retention_settings(Database& database, const RetentionSettingsDto& settings) {
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
  // Both values or neither: a half-written pair would change what retention does.
  auto savepoint = TRY(db_result(Transaction::begin(locked.connection), "maintenance.retention.write"));
  TRY_STATUS(retention_setting_set(locked.connection, owner, kRetentionEnabled, settings.enabled ? "1" : "0",
                                   "maintenance.retention.write"));
  TRY_STATUS(retention_setting_set(locked.connection, owner, kRetentionMonths,
                                   std::to_string(std::max<std::uint32_t>(settings.months, 1)),
                                   "maintenance.retention.write"));
  return db_result(savepoint.commit(), "maintenance.retention.write");
}

Result<PurgeResult> run_retention_if_due(const AppContext& app, Database& database) {
  std::string owner = TRY(account_current_owner(database));
  std::string today = utc_date_text(app.clock().now_utc());
  std::uint32_t months;
  {
    auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
    if (retention_setting_get(locked.connection, owner, kRetentionEnabled) != "1") return PurgeResult{};
    if (retention_setting_get(locked.connection, owner, kRetentionLastRun) == today) return PurgeResult{};
    // Marked before the purge, so a purge that fails is not tried again
    // on the same UTC day.
    TRY_STATUS(
        retention_setting_set(locked.connection, owner, kRetentionLastRun, today, "maintenance.retention.mark_run"));
    months = parse_retention_months(retention_setting_get(locked.connection, owner, kRetentionMonths));
  }
  return purge_orders_older_than(app, database, months);
}

Result<PurgeResult> purge_orders_older_than(const AppContext& app, Database& database, std::uint32_t months) {
  std::string owner = TRY(account_current_owner(database));
  std::string cutoff = TRY(retention_cutoff_text(app.clock().now_utc(), months));
  std::filesystem::path data_dir = TRY(maintenance_data_dir(app));
  auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
  sqlite3* connection = locked.connection;

  // An order is old when its earliest line purchase time, or without a
  // dated line its last-change time, is before the cutoff: that is, when
  // one of its lines was bought before the cutoff (the lines by purchase
  // time, up to the cutoff), or it has no dated line and changed before the
  // cutoff (the owner's orders by last-change time, up to the cutoff).
  // An order still to ship is never removed by age: the seller has yet to
  // send it, however long ago it was bought.
  const std::string old = std::string(kOldOrders);
  const std::int64_t kept_to_ship = TRY(db_result(
      db_query_i64(connection, "SELECT COUNT(*) FROM orders o WHERE o.id IN (" + old + ") AND " + std::string(kToShip),
                   owner, cutoff),
      "maintenance.count_kept_orders"));
  auto old_orders = TRY(maintenance::collect_ids(
      connection, "SELECT o.id FROM orders o WHERE o.id IN (" + old + ") AND NOT " + std::string(kToShip),
      maintenance::CollectKeys{"maintenance.prepare_old_orders", "maintenance.query_old_orders",
                               "maintenance.read_old_orders"},
      owner, cutoff));
  if (old_orders.empty()) return PurgeResult{.kept_to_ship = static_cast<std::uint64_t>(kept_to_ship)};

  // Measured after a checkpoint: in WAL mode the file alone lags behind.
  // No checkpoint but the purge's own (this one and the one after the
  // VACUUM): one between would copy pages the VACUUM replaces.
  CheckpointHold own_checkpoints_only(database, connection);
  maintenance::checkpoint_wal(connection);
  auto size_before = static_cast<std::int64_t>(file_size_or_zero(data_dir / kDatabaseFileName));

  PurgeResult result;
  result.kept_to_ship = static_cast<std::uint64_t>(kept_to_ship);
  std::vector<std::string> label_paths;
  {
    maintenance::LargePageCache cache(connection);
    maintenance::ForeignKeysOff keys_off(connection);
    auto savepoint = TRY(db_result(Transaction::begin(connection), "maintenance.purge_orders.begin"));
    // The ids are integers read from the database, so writing them into the
    // statement cannot carry outside text into it.
    std::string id_list;
    for (std::int64_t id : old_orders) {
      if (!id_list.empty()) id_list += ',';
      id_list += std::to_string(id);
    }
    label_paths = TRY(maintenance::collect_texts(
        connection,
        "SELECT label_path FROM shipments WHERE owner = ?1 AND order_db_id IN (" + id_list +
            ") AND label_path IS NOT NULL AND TRIM(label_path) <> ''",
        maintenance::CollectKeys{"maintenance.prepare_labels", "maintenance.query_labels", "maintenance.read_labels"},
        owner));
    result.orders = TRY(order_delete_with_dependents(connection, owner, old_orders));
    if (result.orders > 0) {
      // Both texts are RFC 3339 UTC of one form: the later one sorts last.
      std::optional<std::string> before = retention_setting_get(connection, owner, kOrdersRemovedBefore);
      if (!before || *before < cutoff)
        TRY_STATUS(retention_setting_set(connection, owner, kOrdersRemovedBefore, cutoff,
                                         "maintenance.purge_orders.removed_before"));
    }
    TRY_STATUS(db_result(savepoint.commit(), "maintenance.purge_orders.commit"));
  }

  result.labels_deleted = remove_label_files(data_dir / kLabelFolderName, label_paths);
  maintenance::compact_database(connection);
  auto size_after = static_cast<std::int64_t>(file_size_or_zero(data_dir / kDatabaseFileName));
  result.freed_bytes = size_before - size_after;
  return result;
}

}  // namespace kx
