// domain/orders/shipments_page.cpp
#include "domain/orders/shipments_page.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "db/list_tables.h"
#include "db/readers.h"
#include "db/statement.h"
#include "domain/orders/orders_page.h"
#include "domain/orders/sql_text.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

constexpr auto kStaleAfter = std::chrono::seconds(259'200);  // 72 hours

// The owner's groups with their status name, channel key and stale flag;
// `?1` owner, `?2` the stale cut-off.
std::string group_rows(bool with_haystack) {
  return "SELECT r.ship_row_id, r.order_id, r.tracking, r.created_at, r.marketplace, r.account_name, r.carrier_key, "
         "r.dup_count, " + std::string(kShipmentStatusOfRankSql) +
         " AS status, lower(r.marketplace) || '::' || r.account_name AS channel_key, CASE WHEN r.status_rank IN "
         "(0, 1, 2) AND r.created_at IS NOT NULL AND r.created_at < ?2 THEN 1 ELSE 0 END AS stale" +
         std::string(with_haystack ? ", r.haystack" : "") + " FROM shipment_list_rows r WHERE r.owner = ?1";
}

constexpr std::string_view kIssue = "(tracking = '' OR stale = 1 OR status IN ('FAILED', 'CANCELED'))";

struct Filters {
  std::optional<std::string> status, channels, search, carriers;
  std::vector<std::string> params;
};

std::string parameter(int number) { return "?" + std::to_string(number); }

std::string numbered_list(int& next, std::size_t count) {
  std::string list;
  for (std::size_t index = 0; index < count; ++index) list += (index ? "," : "") + parameter(next++);
  return list;
}

Filters shipment_page_filters_build(const shipments::ShipmentsQuery& query, int first_parameter) {
  Filters filters;
  int next = first_parameter;
  if (query.status) {
    std::string_view status = utf8_trim(*query.status);
    if (status == "ISSUES") {
      filters.status = std::string(kIssue);
    } else if (!status.empty() && status != "ALL") {
      filters.status = "status = " + parameter(next++);
      filters.params.push_back(upper_for_ascii_names(status));
    }
  }
  auto channels = list_filter_values(query.channels);
  if (!channels.empty()) {
    filters.channels = "kx_lower(channel_key) IN (" + numbered_list(next, channels.size()) + ")";
    for (auto& channel : channels) filters.params.push_back(std::move(channel));
  }
  if (query.search) {
    std::string_view search = utf8_trim(*query.search);
    if (!search.empty()) {
      filters.search = "kx_lower(haystack) LIKE " + parameter(next++);
      filters.params.push_back("%" + utf8_to_lower(search) + "%");
    }
  }
  if (query.carriers && !query.carriers->empty()) {
    filters.carriers = "kx_lower(carrier_key) IN (" + numbered_list(next, query.carriers->size()) + ")";
    for (const auto& carrier : *query.carriers) filters.params.push_back(utf8_to_lower(utf8_trim(carrier)));
  }
  return filters;
}

std::string flag(const std::optional<std::string>& condition) { return condition ? "(" + *condition + ")" : "1"; }

// A detail column of the winner `w`, trimmed; when blank and the group has
// several records, the first non-blank value of a record of the same order
// and tracking number (the "allegro_wza" one, then a labelled one, then the
// newest, then the highest id).
std::string shipment_sibling_fallback_sql(std::string_view column) {
  std::string c(column);
  return "COALESCE(NULLIF(trim(w." + c + "), ''), CASE WHEN r.dup_count > 1 THEN (SELECT trim(x." + c +
         ") FROM shipments x WHERE x.owner = w.owner AND x.order_db_id = w.order_db_id AND "
         "lower(trim(x.tracking_number)) = lower(r.tracking) AND trim(COALESCE(x." + c +
         ", '')) <> '' ORDER BY (x.provider = 'allegro_wza') DESC, (trim(COALESCE(x.label_path, '')) <> '') DESC, "
         "x.created_at DESC, x.id DESC LIMIT 1) END)";
}

Result<Statement> prepare_bound(sqlite3* connection, const std::string& sql, const std::vector<std::string>& params,
                                std::string_view prepare_event, std::string_view bind_event) {
  auto statement = TRY(db_result(Statement::prepare(connection, sql), prepare_event));
  TRY_STATUS(db_result(sql_bind_text_params(statement, params), bind_event));
  return statement;
}

struct Group {
  std::string status, carrier_key, marketplace, account_name;
  bool issue = false, stale = false, missing_tracking = false;
  bool status_ok = false, channel_ok = false, search_ok = false, carrier_ok = false;
  std::int64_t count = 0;
};

Result<std::vector<Group>> read_groups(Statement& statement) {
  constexpr std::string_view kEvent = "shipment.page.count";
  std::vector<Group> groups;
  while (TRY(db_result(statement.step(), kEvent))) {
    auto read = [&]() -> SqlResult<Group> {
      Row row = statement.row();
      Group group;
      group.status = TRY(row_get_string(row, 0));
      group.carrier_key = TRY(row_get_string(row, 1));
      group.marketplace = TRY(row_get_string(row, 2));
      group.account_name = TRY(row_get_string(row, 3));
      bool* flags[] = {&group.issue,     &group.stale,      &group.missing_tracking, &group.status_ok,
                       &group.channel_ok, &group.search_ok, &group.carrier_ok};
      int column = 4;
      for (bool* value : flags) *value = TRY(row_get_i64(row, column++)) != 0;
      group.count = TRY(row_get_i64(row, column));
      return group;
    };
    groups.push_back(TRY(db_result(read(), kEvent)));
  }
  return groups;
}

Result<std::map<std::pair<std::string, std::string>, std::string>> display_names(sqlite3* connection,
                                                                                 std::string_view owner) {
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT platform, login, display_name FROM integrations WHERE "
                                                    "owner = ?1 AND platform IS NOT NULL AND display_name IS NOT "
                                                    "NULL AND display_name <> '' ORDER BY id"),
                                 "shipment.page.prepare_channels"));
  TRY_STATUS(db_result(statement.bind_all(owner), "shipment.page.query_channels"));
  std::map<std::pair<std::string, std::string>, std::string> names;
  while (TRY(db_result(statement.step(), "shipment.page.query_channels"))) {
    auto read = [&]() -> SqlResult<std::tuple<std::string, std::string, std::string>> {
      Row row = statement.row();
      return std::tuple{TRY(row_get_string(row, 0)), TRY(row_get_string(row, 1)), TRY(row_get_string(row, 2))};
    };
    auto [platform, login, name] = TRY(db_result(read(), "shipment.page.read_channels"));
    names.emplace(std::pair{std::move(platform), std::move(login)}, std::move(name));
  }
  return names;
}

}  // namespace

Result<ShipmentsPage> shipments_page_load(sqlite3* connection, std::string_view owner,
                                          const shipments::ShipmentsQuery& query, const OrderReadContext& context) {
  ShipmentsPage page;
  page.page_size = page_size_of(query.page_size);
  Filters filters = shipment_page_filters_build(query, 3);
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now - kStaleAfter)};
  params.insert(params.end(), filters.params.begin(), filters.params.end());
  bool searching = filters.search.has_value();

  std::string grouping = "SELECT status, carrier_key, marketplace, account_name, " + std::string(kIssue) +
                         ", stale, tracking = '', " + flag(filters.status) + ", " + flag(filters.channels) + ", " +
                         flag(filters.search) + ", " + flag(filters.carriers) + ", COUNT(*) FROM (" +
                         group_rows(searching) + ") GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11";
  auto statement = TRY(prepare_bound(connection, grouping, params, "shipment.page.count", "shipment.page.count"));
  auto groups = TRY(read_groups(statement));

  std::map<std::string, std::int64_t> carriers;
  std::map<std::pair<std::string, std::string>, std::int64_t> channels;
  std::int64_t all = 0, issues = 0;
  for (const auto& group : groups) {
    const std::int64_t n = group.count;
    if (group.status_ok && group.channel_ok && group.search_ok && group.carrier_ok) page.total += n;
    if (group.channel_ok && group.search_ok) {
      page.status_counts[group.status] += n;
      all += n;
      if (group.issue) issues += n;
    }
    if (group.status_ok && group.channel_ok && group.search_ok) carriers[group.carrier_key] += n;
    if (group.status_ok && group.carrier_ok && group.search_ok) channels[{group.marketplace, group.account_name}] += n;
    ShipmentTotals& totals = page.totals;
    totals.total += n;
    if (group.status == "CREATED" || group.status == "IN_TRANSIT") totals.moving += n;
    if (group.status == "READY_FOR_PICKUP") totals.ready += n;
    if (group.status == "DELIVERED") totals.delivered += n;
    if (group.stale) totals.stale += n;
    if (group.missing_tracking) totals.missing_tracking += n;
  }
  page.status_counts["ALL"] = all;
  page.status_counts["ISSUES"] = issues;
  for (auto& [carrier, count] : carriers) page.carrier_buckets.push_back(ShipmentCarrierBucket{carrier, count});
  if (!channels.empty()) {
    auto names = TRY(display_names(connection, owner));
    for (auto& [key, count] : channels) {
      auto name = names.find(key);
      page.channels.push_back(ChannelCount{key.first, key.second, name != names.end() ? name->second : key.second,
                                           count});
    }
  }

  std::uint32_t pages = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(page.total) + page.page_size - 1) /
                                                       page.page_size);
  page.page = std::min(std::max<std::uint32_t>(query.page.value_or(1), 1), pages);
  std::uint64_t offset = static_cast<std::uint64_t>(page.page - 1) * page.page_size;
  std::vector<std::string> conditions;
  for (const auto* condition : {&filters.status, &filters.channels, &filters.search, &filters.carriers})
    if (*condition) conditions.push_back(**condition);
  std::string rows_sql =
      "SELECT r.order_id, w.provider, w.external_shipment_id, w.marketplace, r.tracking, " +
      shipment_sibling_fallback_sql("service") + ", " + shipment_sibling_fallback_sql("label_path") +
      ", r.status, " + shipment_sibling_fallback_sql("external_status") +
      ", r.created_at, r.carrier_key, r.stale FROM (SELECT * FROM (" + group_rows(searching) + ")" +
      sql_where_clause(conditions) + ") r JOIN shipments w ON w.id = r.ship_row_id ORDER BY r.created_at DESC, "
      "r.ship_row_id DESC LIMIT " + std::to_string(page.page_size) + " OFFSET " + std::to_string(offset);
  auto rows_statement =
      TRY(prepare_bound(connection, rows_sql, params, "shipment.page.prepare_rows", "shipment.page.query_rows"));
  auto rows = TRY(db_result(db_read_shipment_page_rows(rows_statement), "shipment.page.read_rows"));

  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.order_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto records = TRY(order_records_load(connection, owner, ids, context));
  std::unordered_map<std::int64_t, const OrderView*> by_id;
  for (const auto& record : records) by_id.emplace(record.id, &record);

  for (auto& row : rows) {
    auto order = by_id.find(row.order_id);
    if (order == by_id.end()) continue;  // still counted in "total"
    auto status = shipments::shipment_status_from_text(row.status);
    if (!status)
      return fail(app_error_new(AppErrorKey::Database, "shipment.page.invalid_status",
                                "unknown shipment status: " + row.status));
    std::string carrier_key = row.carrier_key.value_or(std::string());
    ShipmentPageRow out;
    out.key = std::to_string(row.order_id) + ":" + row.provider + ":" + row.external_shipment_id;
    out.order = *order->second;
    out.shipment = ShipmentView{
        .id = row.external_shipment_id,
        .provider = row.provider,
        .marketplace = row.marketplace,
        .tracking_number = row.tracking.empty() ? std::nullopt : std::optional<std::string>(row.tracking),
        .carrier = carrier_key.empty() ? std::nullopt : std::optional<std::string>(carrier_key),
        .service = row.service,
        .label_path = row.label_path,
        .status = *status,
        .external_status = row.external_status,
        .created_at = row.created_at,
    };
    out.tracking = std::move(row.tracking);
    out.carrier_key = std::move(carrier_key);
    out.created_at = std::move(row.created_at);
    out.stale = row.stale;
    page.rows.push_back(std::move(out));
  }
  return page;
}

void write_shipments_page_json(const ShipmentsPage& page, json::ReplyWriter& out) {
  using namespace kx::json;
  out.begin_object();
  out.key("rows");
  out.begin_array();
  for (const auto& row : page.rows) {
    out.begin_object();
    json_map_entry_str(out, "key", row.key);
    out.key("order");
    write_order_record_json(row.order, out);
    out.key("shipment");
    write_shipment_record_json(row.shipment, out);
    json_map_entry_str(out, "tracking", row.tracking);
    json_map_entry_str(out, "carrierKey", row.carrier_key);
    json_map_entry_opt_str(out, "createdAt", row.created_at);
    json_entry_bool(out, "stale", row.stale);
    out.end_object();
  }
  out.end_array();
  json_entry_i64(out, "total", page.total);
  json_entry_u64(out, "page", page.page);
  json_entry_u64(out, "pageSize", page.page_size);
  json_entry_count_map(out, page.status_counts);
  out.key("carrierBuckets");
  out.begin_array();
  for (const auto& bucket : page.carrier_buckets) {
    out.begin_object();
    json_map_entry_str(out, "carrier", bucket.carrier);
    json_entry_i64(out, "count", bucket.count);
    out.end_object();
  }
  out.end_array();
  json_entry_channels(out, page.channels);
  out.key("totals");
  out.begin_object();
  json_entry_i64(out, "total", page.totals.total);
  json_entry_i64(out, "moving", page.totals.moving);
  json_entry_i64(out, "ready", page.totals.ready);
  json_entry_i64(out, "delivered", page.totals.delivered);
  json_entry_i64(out, "stale", page.totals.stale);
  json_entry_i64(out, "missingTracking", page.totals.missing_tracking);
  out.end_object();
  out.end_object();
}

}  // namespace kx::orders
