// domain/orders/dashboard.cpp
#include "domain/orders/dashboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "db/list_tables.h"
#include "db/settings.h"
#include "db/statement.h"
#include "support/json/reply_writer.h"

namespace kx::orders {
namespace {

// Zero padding to a fixed width, as in 2024-03-05, makes text order equal date order. The
// `bought_day >= ?2` filter and the comparison for `previous_complete` both rely on that.
std::string date_text(std::chrono::sys_days day) {
  std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// The daily figures of the owner's orders that count, from the day `?2` on
// (`?1` owner), as the list tables keep them per day, marketplace, carrier,
// account and currency: a period reads its days' groups, not its orders.
constexpr std::string_view kBuckets =
    "SELECT d.bought_day AS day, COALESCE(NULLIF(d.marketplace, ''), 'other') AS marketplace, d.carrier, "
    "d.account_name, COALESCE((SELECT i.display_name FROM integrations i WHERE i.owner = d.owner AND i.platform = "
    "d.marketplace AND i.login = d.account_name AND i.display_name <> '' ORDER BY i.id LIMIT 1), d.account_name, '') "
    "AS account_display_name, d.currency, SUM(d.n) AS orders, SUM(d.units) AS units, "
    "SUM(d.revenue_micros) / 1000000.0 AS revenue FROM order_list_days d WHERE d.owner = ?1 AND d.bought_day >= ?2 "
    "GROUP BY day, 2, d.carrier, d.account_name, account_display_name, d.currency ORDER BY day";

}  // namespace

// Loads two adjoining periods of equal length. The buckets span both, so that the current one can
// be set against the one before, while the products are asked for from the start of the current
// period.
Result<DashboardStats> dashboard_stats_load(sqlite3* connection, std::string_view owner, std::int64_t days,
                                            WallTime now) {
  // Has to come first: the bucket query reads the per-day list table, not the orders, and would
  // otherwise miss changes not yet carried over to it.
  TRY_STATUS(db_result(db_refresh_list_tables(connection), "order.dashboard.refresh"));
  DashboardStats stats;
  // Zero and negative values become 1 and 1000 becomes 366, so the date arithmetic below stays
  // within about two years. The clamped number is also what the reply reports.
  stats.days = std::clamp<std::int64_t>(days, 1, 366);
  // Days are cut at midnight UTC, not at the user's local midnight.
  auto today = std::chrono::floor<std::chrono::days>(now);
  // Today counts as one of the days, hence the minus one. With 7 days on 2024-03-10 the range
  // starts on 2024-03-04 and the previous one on 2024-02-26, ending the day before the range.
  auto range_start = today - std::chrono::days(stats.days - 1);
  stats.range_start = date_text(range_start);
  stats.previous_start = date_text(range_start - std::chrono::days(stats.days));

  auto buckets =
      TRY(db_result(Statement::prepare(connection, std::string(kBuckets)), "order.dashboard.prepare_buckets"));
  // Binds the earlier start, so a single query serves both periods.
  TRY_STATUS(db_result(buckets.bind_all(owner, stats.previous_start), "order.dashboard.query_buckets"));
  stats.buckets = TRY(db_result(db_read_dashboard_buckets(buckets), "order.dashboard.read_buckets"));

  auto products = TRY(db_result(Statement::prepare(connection, std::string(kDashboardProductsSql)),
                                "order.dashboard.prepare_products"));
  TRY_STATUS(db_result(products.bind_all(owner, stats.range_start, 200), "order.dashboard.query_products"));
  stats.products = TRY(db_result(db_read_dashboard_product_rows(products), "order.dashboard.read_products"));

  // The setting is kept per owner, with the owner's name after a colon in the key, so a removal
  // for one owner does not mark another's figures incomplete.
  auto removed_before =
      TRY(db_result(app_settings_read(connection, std::string(kOrdersRemovedBefore) + ":" + std::string(owner)),
                    "order.dashboard.removed_before"));
  // Both RFC 3339 UTC texts of one form: they compare as instants.
  stats.previous_complete = !removed_before || *removed_before <= stats.previous_start + "T00:00:00+00:00";
  return stats;
}

// Writes the stats as they are, without filtering or summing. The key names and nesting are what
// the reply's reader depends on.
std::string dashboard_stats_json(const DashboardStats& stats) {
  using namespace kx::json;
  ReplyWriter out;
  out.begin_object();
  json_map_entry_str(out, "rangeStart", stats.range_start);
  json_map_entry_str(out, "previousStart", stats.previous_start);
  json_entry_i64(out, "days", stats.days);
  out.key("buckets");
  out.begin_array();
  // Both periods go out in one flat list in the query's day order; a reader tells them apart by
  // comparing `day` with `rangeStart`.
  for (const auto& bucket : stats.buckets) {
    out.begin_object();
    json_map_entry_str(out, "day", bucket.day);
    json_map_entry_str(out, "marketplace", bucket.marketplace);
    json_map_entry_str(out, "carrier", bucket.carrier);
    json_map_entry_str(out, "accountName", bucket.account_name);
    json_map_entry_str(out, "accountDisplayName", bucket.account_display_name);
    json_map_entry_str(out, "currency", bucket.currency);
    json_entry_i64(out, "orders", bucket.orders);
    json_entry_i64(out, "units", bucket.units);
    // The query has already divided the stored micros by 1000000, so 129990000 arrives here as
    // 129.99 and must not be scaled again.
    json_entry_f64(out, "revenue", bucket.revenue);
    out.end_object();
  }
  out.end_array();
  out.key("products");
  out.begin_array();
  // These rows carry no day, so unlike the buckets they cannot be split by period afterwards. Each
  // has its own currency, and revenues are comparable only within one.
  for (const auto& product : stats.products) {
    out.begin_object();
    json_map_entry_str(out, "sku", product.sku);
    json_map_entry_str(out, "name", product.name);
    json_map_entry_str(out, "marketplace", product.marketplace);
    json_map_entry_str(out, "accountName", product.account_name);
    json_map_entry_str(out, "currency", product.currency);
    json_entry_i64(out, "units", product.units);
    json_entry_f64(out, "revenue", product.revenue);
    out.end_object();
  }
  out.end_array();
  json_entry_bool(out, "previousComplete", stats.previous_complete);
  out.end_object();
  return out.take();
}

}  // namespace kx::orders
