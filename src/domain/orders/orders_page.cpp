// domain/orders/orders_page.cpp
#include "domain/orders/orders_page.h"

#include <map>
#include <tuple>

#include "db/list_tables.h"
#include "db/readers.h"
#include "db/statement.h"
#include "domain/orders/sql_text.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

// The owner's rows with their derived status; `?1` owner, `?2` now.
std::string classified_rows(std::string_view extra_columns) {
  return "SELECT f.order_id, f.external_updated_at, " + std::string(kOrderDerivedStatusSql) +
         " AS derived_status, f.carrier, f.delivery_method_name, f.marketplace, f.account_name, f.has_shipment" +
         std::string(extra_columns) + " FROM order_list_rows f WHERE f.owner = ?1";
}

std::string flag(const std::optional<std::string>& condition) { return condition ? "(" + *condition + ")" : "1"; }

std::string parameter(int number) { return "?" + std::to_string(number); }

std::string numbered_list(int& next, std::size_t count) {
  std::string list;
  for (std::size_t index = 0; index < count; ++index) list += (index ? "," : "") + parameter(next++);
  return list;
}

Result<Statement> prepare_bound(sqlite3* connection, const std::string& sql, const std::vector<std::string>& params,
                                std::string_view prepare_event, std::string_view bind_event) {
  auto statement = TRY(db_result(Statement::prepare(connection, sql), prepare_event));
  TRY_STATUS(db_result(sql_bind_text_params(statement, params), bind_event));
  return statement;
}

struct Group {
  std::string derived_status, carrier;
  std::optional<std::string> delivery_method_name;
  std::string marketplace, account_name;
  bool status_ok = false, channel_ok = false, search_ok = false, carrier_ok = false;
  std::int64_t count = 0;
};

Result<std::vector<Group>> read_groups(Statement& statement) {
  constexpr std::string_view kEvent = "order.page.count";
  std::vector<Group> groups;
  while (TRY(db_result(statement.step(), kEvent))) {
    auto read = [&]() -> SqlResult<Group> {
      Row row = statement.row();
      Group group;
      group.derived_status = TRY(row_get_string(row, 0));
      group.carrier = TRY(row_get_string(row, 1));
      group.delivery_method_name = TRY(row_get_opt_string(row, 2));
      group.marketplace = TRY(row_get_string(row, 3));
      group.account_name = TRY(row_get_string(row, 4));
      group.status_ok = TRY(row_get_i64(row, 5)) != 0;
      group.channel_ok = TRY(row_get_i64(row, 6)) != 0;
      group.search_ok = TRY(row_get_i64(row, 7)) != 0;
      group.carrier_ok = TRY(row_get_i64(row, 8)) != 0;
      group.count = TRY(row_get_i64(row, 9));
      return group;
    };
    groups.push_back(TRY(db_result(read(), kEvent)));
  }
  return groups;
}

// (platform, login) -> the first non-empty display name of the owner's integrations.
Result<std::map<std::pair<std::string, std::string>, std::string>> display_names(sqlite3* connection,
                                                                                 std::string_view owner) {
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT platform, login, display_name FROM integrations WHERE "
                                                    "owner = ?1 AND platform IS NOT NULL AND display_name IS NOT "
                                                    "NULL AND display_name <> '' ORDER BY id"),
                                 "order.page.prepare_channels"));
  TRY_STATUS(db_result(statement.bind_all(owner), "order.page.query_channels"));
  std::map<std::pair<std::string, std::string>, std::string> names;
  while (TRY(db_result(statement.step(), "order.page.query_channels"))) {
    auto read = [&]() -> SqlResult<std::tuple<std::string, std::string, std::string>> {
      Row row = statement.row();
      return std::tuple{TRY(row_get_string(row, 0)), TRY(row_get_string(row, 1)), TRY(row_get_string(row, 2))};
    };
    auto [platform, login, name] = TRY(db_result(read(), "order.page.read_channels"));
    names.emplace(std::pair{std::move(platform), std::move(login)}, std::move(name));
  }
  return names;
}

}  // namespace

std::uint32_t page_size_of(std::optional<std::uint32_t> requested) {
  if (!requested) return 20;
  if (*requested == 0) return 1;
  return std::min<std::uint32_t>(*requested, 200);
}

PageFilters orders_page_where(const OrdersQuery& query, int first_parameter) {
  PageFilters filters;
  int next = first_parameter;
  if (query.status && !query.status->empty() && *query.status != "all") {
    filters.status = "derived_status = " + parameter(next++);
    filters.params.push_back(*query.status);
  }
  auto channels = list_filter_values(query.channels);
  if (!channels.empty()) {
    filters.channels = "kx_lower(marketplace || '::' || account_name) IN (" + numbered_list(next, channels.size()) + ")";
    for (auto& channel : channels) filters.params.push_back(std::move(channel));
  }
  if (query.search) {
    std::string_view search = utf8_trim(*query.search);
    if (!search.empty()) {
      filters.search = "kx_lower(haystack) LIKE " + parameter(next++);
      filters.params.push_back("%" + utf8_to_lower(search) + "%");
    }
  }
  std::vector<std::string> carrier_conditions;
  if (query.carriers && !query.carriers->empty()) {
    carrier_conditions.push_back("replace(replace(replace(kx_lower(carrier), ' ', ''), '_', ''), '-', '') IN (" +
                                 numbered_list(next, query.carriers->size()) + ")");
    for (const auto& carrier : *query.carriers) filters.params.push_back(utf8_to_lower(carrier));
  }
  if (query.carrier_method) {
    std::string_view method = utf8_trim(*query.carrier_method);
    if (!method.empty()) {
      carrier_conditions.push_back("kx_lower(COALESCE(delivery_method_name, '')) LIKE " + parameter(next++));
      filters.params.push_back("%" + utf8_to_lower(method) + "%");
    }
  }
  if (!carrier_conditions.empty()) {
    std::string joined;
    for (const auto& condition : carrier_conditions) joined += (joined.empty() ? "" : " AND ") + condition;
    filters.carriers = joined;
  }
  return filters;
}

Result<OrdersPage> orders_page_load(sqlite3* connection, std::string_view owner, const OrdersQuery& query,
                                    const OrderReadContext& context) {
  OrdersPage page;
  page.page_size = page_size_of(query.page_size);
  PageFilters filters = orders_page_where(query, 3);
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now)};
  params.insert(params.end(), filters.params.begin(), filters.params.end());

  // 1. One pass: every figure but the page's ids.
  std::string grouping = "SELECT derived_status, carrier, delivery_method_name, marketplace, account_name, " +
                         flag(filters.status) + ", " + flag(filters.channels) + ", " + flag(filters.search) + ", " +
                         flag(filters.carriers) + ", COUNT(*) FROM (" +
                         classified_rows(filters.search ? ", f.haystack" : "") +
                         ") GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9";
  auto statement = TRY(prepare_bound(connection, grouping, params, "order.page.count", "order.page.count"));
  auto groups = TRY(read_groups(statement));

  std::map<std::pair<std::string, std::optional<std::string>>, std::int64_t> carriers;
  std::map<std::pair<std::string, std::string>, std::int64_t> channels;
  std::int64_t all = 0;
  for (const auto& group : groups) {
    if (group.status_ok && group.channel_ok && group.search_ok && group.carrier_ok) page.total += group.count;
    if (group.channel_ok && group.search_ok) {
      page.status_counts[group.derived_status] += group.count;
      all += group.count;
    }
    if (group.status_ok && group.channel_ok && group.search_ok)
      carriers[{group.carrier, group.delivery_method_name}] += group.count;
    channels[{group.marketplace, group.account_name}] += group.count;
  }
  page.status_counts["all"] = all;
  for (auto& [key, count] : carriers) page.carrier_buckets.push_back(CarrierBucket{key.first, key.second, count});
  if (!channels.empty()) {
    auto names = TRY(display_names(connection, owner));
    for (auto& [key, count] : channels) {
      auto name = names.find(key);
      page.channels.push_back(ChannelCount{key.first, key.second, name != names.end() ? name->second : key.second,
                                           count});
    }
  }

  // 2. The page.
  std::uint32_t pages = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(page.total) + page.page_size - 1) /
                                                       page.page_size);
  page.page = std::min(std::max<std::uint32_t>(query.page.value_or(1), 1), pages);
  std::uint64_t offset = static_cast<std::uint64_t>(page.page - 1) * page.page_size;
  std::vector<std::string> conditions;
  for (const auto* condition : {&filters.status, &filters.channels, &filters.search, &filters.carriers})
    if (*condition) conditions.push_back(**condition);
  std::string ids_sql = "SELECT order_id FROM (" + classified_rows(filters.search ? ", f.haystack" : "") + ")" +
                        sql_where_clause(conditions) + " ORDER BY external_updated_at DESC, order_id DESC LIMIT " +
                        std::to_string(page.page_size) + " OFFSET " + std::to_string(offset);
  auto ids_statement = TRY(prepare_bound(connection, ids_sql, params, "order.page.prepare_ids", "order.page.query_ids"));
  auto ids = TRY(db_result(db_collect_ids(ids_statement), "order.page.read_ids"));
  page.orders = TRY(order_records_load(connection, owner, ids, context));
  orders_sort_by_id_list(page.orders, ids);
  return page;
}

Result<std::vector<OrderView>> orders_ready_to_ship_load(sqlite3* connection, std::string_view owner,
                                                         const std::optional<std::string>& marketplace,
                                                         const std::optional<std::string>& account,
                                                         const OrderReadContext& context) {
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now)};
  std::vector<std::string> conditions{"derived_status = 'do_wyslania'", "has_shipment = 0"};
  if (marketplace && !marketplace->empty()) {
    conditions.push_back("kx_lower(marketplace) = " + parameter(static_cast<int>(params.size()) + 1));
    params.push_back(utf8_to_lower(*marketplace));
  }
  if (account && !account->empty()) {
    conditions.push_back("account_name = " + parameter(static_cast<int>(params.size()) + 1));
    params.push_back(*account);
  }
  std::string sql = "SELECT order_id FROM (" + classified_rows("") + ")" + sql_where_clause(conditions) +
                    " ORDER BY external_updated_at DESC, order_id DESC LIMIT 1000";
  auto statement = TRY(prepare_bound(connection, sql, params, "order.ready.prepare", "order.ready.query"));
  auto ids = TRY(db_result(db_collect_ids(statement), "order.ready.read"));
  return order_records_load(connection, owner, ids, context);
}

}  // namespace kx::orders
