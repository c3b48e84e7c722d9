// domain/orders/shipments_page.cpp
#include "domain/orders/shipments_page.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "db/list_tables.h"
#include "db/readers.h"
#include "db/sql_text.h"
#include "db/statement.h"
#include "domain/orders/list_filters.h"
#include "domain/orders/orders_page.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

// Loads one page of an owner's shipments with the figures around it, and writes that page as JSON.
// The query becomes SQL conditions over `r` plus one list of bound texts, where ?1 is the owner,
// ?2 the stale cut-off and the filters' values follow. Rows are first counted in groups, from the
// stored counts or, with a search, from a pass over the hits; each figure is then summed from the
// groups. Only after the total is known are the page number fixed, the page's rows read and their
// orders joined on. The list tables must be refreshed before any of this.
constexpr auto kStaleAfter = std::chrono::seconds(259'200);  // 72 hours

// Over `shipment_list_rows r`, with `?2` the stale cut-off: the row is
// CREATED, IN_TRANSIT or READY_FOR_PICKUP and dated before the cut-off.
constexpr std::string_view kStale = "(r.status_rank <= 2 AND r.created_at IS NOT NULL AND r.created_at < ?2)";
// One expression serves both the status filter and the status column of the page statement, so a
// row is filtered by the same name it is shown with.
const std::string kStatus = std::string(kShipmentStatusOfRankSql);

// The status filter as the shipments page reads it.
struct StatusFilter {
  enum class Kind { None, Issues, Name } kind = Kind::None;
  std::string name;  // upper-cased
};

// The conditions stay apart instead of being joined into one, because each figure leaves out a
// different one. An absent condition means the filter is off.
struct Filters {
  StatusFilter status;
  std::optional<std::string> status_condition, channels, search, carriers;  // over `r`
  // As the orders page's: `search` through the trigram index, `search_scan`
  // over every row.
  std::optional<std::string> search_scan;
  // The trigram query's own text, kept beside its copy in `params` so that the loader can ask
  // whether the index is worth using.
  std::string search_match;
  // Values in the order their numbers were handed out; the first one belongs to `first_parameter`.
  std::vector<std::string> params;
};

// Each number taken from `next` must be matched by one push to `params`, in the same order, or
// later values bind to the wrong condition. Starting at 3 with a status name, one channel, an
// indexed search and one carrier: status ?3, channel ?4, trigram query ?5, LIKE pattern ?6,
// carrier ?7.
Filters shipment_page_filters_build(const shipments::ShipmentsQuery& query, int first_parameter) {
  Filters filters;
  int next = first_parameter;
  if (query.status) {
    std::string_view status = utf8_trim(*query.status);
    if (status == "ISSUES") {
      filters.status.kind = StatusFilter::Kind::Issues;
      // Takes no number of its own, since the stale test reads ?2. It has to select the same rows
      // that Group::issues() counts, otherwise the total and the listed rows drift apart.
      filters.status_condition = "(r.tracking = '' OR " + std::string(kStale) + " OR r.status_rank IN (3, 4))";
    } else if (!status.empty() && status != "ALL") {
      filters.status = {StatusFilter::Kind::Name, upper_for_ascii_names(status)};
      filters.status_condition = kStatus + " = " + sql_parameter(next++);
      filters.params.push_back(filters.status.name);
    }
  }
  // Blank entries and "all" are dropped here, so a list holding nothing else leaves the channel
  // filter off.
  auto channels = list_filter_values(query.channels);
  if (!channels.empty()) {
    // The values arrive lower-cased, so the column side is lowered too: "Market::Shop" finds
    // marketplace "market" with account "SHOP".
    filters.channels =
        "kx_lower(r.marketplace || '::' || r.account_name) IN (" + sql_numbered_list(next, channels.size()) + ")";
    for (auto& channel : channels) filters.params.push_back(std::move(channel));
  }
  if (query.search) {
    std::string_view search = utf8_trim(*query.search);
    if (!search.empty()) {
      // As the orders page: the trigram index narrows, the LIKE decides.
      std::string pattern = sql_like_contains(utf8_to_lower(search));
      std::optional<std::string> match = sql_trigram_query(pattern);
      // The trigram query's number is taken before the pattern's because its value is pushed
      // first.
      const std::string match_parameter = match ? sql_parameter(next++) : std::string();
      if (match) {
        filters.search_match = *match;
        filters.params.push_back(std::move(*match));
      }
      filters.search = "r.haystack LIKE " + sql_parameter(next++);
      // The plain LIKE is saved before the index condition is put in front of it. Both forms use
      // the same number for the pattern, so `params` fits whichever one runs; the scan form merely
      // leaves the trigram number unused.
      if (match) {
        filters.search_scan = filters.search;
        filters.search = "r.ship_row_id IN (SELECT rowid FROM shipment_list_search WHERE shipment_list_search MATCH " +
                         match_parameter + ") AND " + *filters.search;
      }
      filters.params.push_back(std::move(pattern));
    }
  }
  // Unlike the channels, blank values are kept: an empty entry selects the rows whose carrier key
  // is "".
  if (query.carriers && !query.carriers->empty()) {
    filters.carriers = "kx_lower(r.carrier_key) IN (" + sql_numbered_list(next, query.carriers->size()) + ")";
    for (const auto& carrier : *query.carriers) filters.params.push_back(utf8_to_lower(utf8_trim(carrier)));
  }
  return filters;
}

// A detail column of the winner `w`, trimmed; when blank and the group has
// several records, the first non-blank value of a record of the same order
// and tracking number (the "allegro_wza" one, then a labelled one, then the
// newest, then the highest id).
std::string shipment_sibling_fallback_sql(std::string_view column) {
  // The name is pasted into the statement text, so only a fixed column name may be passed, as the
  // page statement does.
  std::string c(column);
  // The dup_count test spares rows without siblings the subquery. In its ORDER BY a comparison is
  // 1 or 0, so DESC puts the records that meet it first.
  return "COALESCE(NULLIF(trim(w." + c + "), ''), CASE WHEN r.dup_count > 1 THEN (SELECT trim(x." + c +
         ") FROM shipments x WHERE x.owner = w.owner AND x.order_db_id = w.order_db_id AND "
         "lower(trim(x.tracking_number)) = lower(r.tracking) AND trim(COALESCE(x." +
         c +
         ", '')) <> '' ORDER BY (x.provider = 'allegro_wza') DESC, (trim(COALESCE(x.label_path, '')) <> '') DESC, "
         "x.created_at DESC, x.id DESC LIMIT 1) END)";
}

// Rows of one (status, carrier key, channel, missing tracking), how many of
// them are stale, and the query's channel and carrier flags.
struct Group {
  // Index into the names below: 0 to 2 are still active, 3 and 4 count as issues, 5 is delivered.
  std::int64_t rank = 0;
  std::string carrier_key, marketplace, account_name;
  // The two flags depend on nothing but the marketplace, account and carrier key, all part of the
  // group's key, so one value holds for every row of the group.
  bool missing = false, channel_ok = false, carrier_ok = false;
  std::int64_t count = 0, stale = 0;

  std::string_view status() const {
    static constexpr std::string_view kNames[] = {"CREATED", "IN_TRANSIT", "READY_FOR_PICKUP",
                                                  "FAILED",  "CANCELED",   "DELIVERED"};
    // A rank outside 0 to 5 reads as CREATED. The view points at static text and outlives the
    // group.
    return rank >= 0 && rank <= 5 ? kNames[rank] : kNames[0];
  }
  // Rows without tracking, stale, FAILED or CANCELED (the ISSUES condition).
  std::int64_t issues() const { return missing || rank == 3 || rank == 4 ? count : stale; }
  // How many of the group's rows the status filter lets through. For rank 1 with tracking, 10 rows
  // and 3 of them stale: no filter gives 10, Issues 3, the name IN_TRANSIT 10 and the name FAILED
  // 0.
  std::int64_t passing(const StatusFilter& filter) const {
    switch (filter.kind) {
      case StatusFilter::Kind::None: return count;
      case StatusFilter::Kind::Issues: return issues();
      case StatusFilter::Kind::Name: return status() == filter.name ? count : 0;
    }
    return 0;
  }
};

using GroupKey = std::tuple<std::int64_t, std::string, std::string, std::string, bool>;

// Every row of the owner, from the stored counts and the stale rows.
Result<std::map<GroupKey, Group>> stored_groups(sqlite3* connection, const Filters& filters,
                                                const std::vector<std::string>& params) {
  constexpr std::string_view kEvent = "shipment.page.count";
  // Neither the search nor the status condition is applied, as the totals need every row. No dates
  // are read here, so `stale` stays 0 until the second statement has run.
  auto counts =
      TRY(sql_prepare_bound(connection,
                            "SELECT r.status_rank, r.carrier_key, r.marketplace, r.account_name, r.missing, r.n, " +
                                sql_flag(filters.channels) + ", " + sql_flag(filters.carriers) +
                                " FROM shipment_list_counts r WHERE r.owner = ?1",
                            params, kEvent, kEvent));
  std::map<GroupKey, Group> groups;
  while (TRY(db_result(counts.step(), kEvent))) {
    // The column reads sit in a lambda so that a failure in one of them comes out as a single
    // SqlResult, which db_result then reports under the event.
    auto read = [&]() -> SqlResult<Group> {
      Row row = counts.row();
      Group group{.rank = TRY(row_get_i64(row, 0)),
                  .carrier_key = TRY(row_get_string(row, 1)),
                  .marketplace = TRY(row_get_string(row, 2)),
                  .account_name = TRY(row_get_string(row, 3))};
      group.missing = TRY(row_get_i64(row, 4)) != 0;
      group.count = TRY(row_get_i64(row, 5));
      group.channel_ok = TRY(row_get_i64(row, 6)) != 0;
      group.carrier_ok = TRY(row_get_i64(row, 7)) != 0;
      return group;
    };
    Group group = TRY(db_result(read(), kEvent));
    GroupKey key{group.rank, group.carrier_key, group.marketplace, group.account_name, group.missing};
    groups.emplace(std::move(key), std::move(group));
  }
  // The stale rows of a group are its active rows dated before the
  // cut-off: all of them but those dated since (or not dated), which the
  // index of the active rows' dates finds without reading the older ones.
  const std::string columns = "r.status_rank, r.carrier_key, r.marketplace, r.account_name, r.missing";
  // The two branches exclude each other, so UNION ALL counts a row once. Only ?1 and ?2 occur,
  // hence the two leading entries of `params`, which must be the owner and the cut-off. The
  // grouping columns have to match GroupKey, or the lookup below misses.
  auto fresh = TRY(sql_prepare_bound(connection,
                                     "SELECT " + columns + ", COUNT(*) FROM (SELECT " + columns +
                                         " FROM shipment_list_rows r WHERE r.owner = ?1 AND r.status_rank <= 2 AND "
                                         "r.created_at >= ?2 UNION ALL SELECT " +
                                         columns +
                                         " FROM shipment_list_rows r WHERE r.owner = ?1 AND r.status_rank <= 2 AND "
                                         "r.created_at IS NULL) r GROUP BY " +
                                         columns,
                                     {params.at(0), params.at(1)}, kEvent, kEvent));
  std::map<GroupKey, std::int64_t> not_stale;
  while (TRY(db_result(fresh.step(), kEvent))) {
    auto read = [&]() -> SqlResult<std::pair<GroupKey, std::int64_t>> {
      Row row = fresh.row();
      return std::pair{GroupKey{TRY(row_get_i64(row, 0)), TRY(row_get_string(row, 1)), TRY(row_get_string(row, 2)),
                                TRY(row_get_string(row, 3)), TRY(row_get_i64(row, 4)) != 0},
                       TRY(row_get_i64(row, 5))};
    };
    auto [key, count] = TRY(db_result(read(), kEvent));
    not_stale[std::move(key)] = count;
  }
  for (auto& [key, group] : groups) {
    // Finished, failed and canceled rows cannot be stale; their count stays 0.
    if (group.rank > 2) continue;
    auto found = not_stale.find(key);
    // With 10 stored rows and 4 fresh or undated ones, 6 are stale; a key without an entry has no
    // fresh rows, so all 10 are. The min keeps the result from going below zero should the fresh
    // count exceed the stored one.
    group.stale = group.count - (found == not_stale.end() ? 0 : std::min(found->second, group.count));
  }
  return groups;
}

// One row of the page statement, before its order joins it (columns 0-11;
// the statement's column 12 is its shipment_list_rows id).
using RawRow = kx::ShipmentPageRow;

// A search hit reduced to what sorting and paging need; the full columns are read later, for the
// chosen page alone.
struct Match {
  std::int64_t ship_row_id = 0;
  std::optional<std::string> created_at;
  bool listed = false;  // passes every filter
};

// One pass over the owner's rows that match the search.
Result<std::pair<std::map<GroupKey, Group>, std::vector<Match>>> searched(sqlite3* connection, const Filters& filters,
                                                                          const std::vector<std::string>& params) {
  constexpr std::string_view kEvent = "shipment.page.count";
  // Needs `filters.search` to be set, since it is dereferenced unchecked. The other filters are
  // selected as 0/1 columns and not put in the WHERE clause, because a hit that fails one of them
  // still counts in the figure that ignores it.
  auto statement = TRY(sql_prepare_bound(
      connection,
      "SELECT r.ship_row_id, r.created_at, r.status_rank, r.carrier_key, r.marketplace, r.account_name, r.missing, " +
          std::string(kStale) + ", " + sql_flag(filters.channels) + ", " + sql_flag(filters.carriers) + ", " +
          sql_flag(filters.status_condition) + " FROM shipment_list_rows r WHERE r.owner = ?1 AND " + *filters.search,
      params, kEvent, kEvent));
  std::map<GroupKey, Group> groups;
  std::vector<Match> matches;
  while (TRY(db_result(statement.step(), kEvent))) {
    auto read = [&]() -> SqlResult<std::tuple<Match, Group, bool>> {
      Row row = statement.row();
      Match match{.ship_row_id = TRY(row_get_i64(row, 0)), .created_at = TRY(row_get_opt_string(row, 1))};
      Group group{.rank = TRY(row_get_i64(row, 2)),
                  .carrier_key = TRY(row_get_string(row, 3)),
                  .marketplace = TRY(row_get_string(row, 4)),
                  .account_name = TRY(row_get_string(row, 5))};
      group.missing = TRY(row_get_i64(row, 6)) != 0;
      // The stale condition tests the date for NULL itself, so an undated row gives 0 here and not
      // NULL.
      group.stale = TRY(row_get_i64(row, 7)) != 0 ? 1 : 0;
      group.channel_ok = TRY(row_get_i64(row, 8)) != 0;
      group.carrier_ok = TRY(row_get_i64(row, 9)) != 0;
      bool status_ok = TRY(row_get_i64(row, 10)) != 0;
      return std::tuple{std::move(match), std::move(group), status_ok};
    };
    auto [match, group, status_ok] = TRY(db_result(read(), kEvent));
    match.listed = status_ok && group.channel_ok && group.carrier_ok;
    matches.push_back(std::move(match));
    GroupKey key{group.rank, group.carrier_key, group.marketplace, group.account_name, group.missing};
    // A new group takes over the row's stale mark with a count of 0; a known one has the mark
    // added. Three hits with one key, the first and third stale, go through stale/count 1/1, 1/2
    // and 2/3.
    auto [at, fresh] = groups.try_emplace(std::move(key), group);
    if (!fresh) at->second.stale += group.stale;
    at->second.count += 1;  // a new group starts at 0
  }
  return std::pair{std::move(groups), std::move(matches)};
}

// Newest date first, rows without one last, then the higher row id.
bool newer_first(const Match& a, const Match& b) {
  // Must agree with the page statement's ORDER BY, where SQLite also puts NULL dates last under
  // DESC; otherwise the same rows would change places once a search is typed. The row id settles
  // equal dates, so the order is total.
  if (a.created_at != b.created_at) {
    if (!a.created_at) return false;
    if (!b.created_at) return true;
    return *a.created_at > *b.created_at;
  }
  return a.ship_row_id > b.ship_row_id;
}

// Decimal numbers only, so the text can go into a statement unbound: 7 and 12 give "7,12". No ids
// give "".
std::string id_list(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (auto id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

}  // namespace

Result<ShipmentsPage> shipments_page_load(sqlite3* connection, std::string_view owner,
                                          const shipments::ShipmentsQuery& query, const OrderReadContext& context) {
  // The counts, the search and the page rows all read the list tables, so they are brought up to
  // date first; a failure ends the load.
  TRY_STATUS(db_result(db_refresh_list_tables(connection), "shipment.page.refresh"));
  ShipmentsPage page;
  page.page_size = page_size_of(query.page_size);
  // Numbering starts at 3 because the owner and the cut-off take the first two places just below.
  Filters filters = shipment_page_filters_build(query, 3);
  // The cut-off is fixed once from the context's time, so the counts and the rows judge staleness
  // by the same moment: noon on Friday gives noon on Tuesday.
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now - kStaleAfter)};
  params.insert(params.end(), filters.params.begin(), filters.params.end());

  // When the index would not narrow the search enough to help, the LIKE alone is used. The hits
  // are the same, because the LIKE is part of both forms.
  if (filters.search_scan &&
      !TRY(db_result(db_trigram_search_narrows(connection, ListSearch::Shipments, filters.search_match),
                     "shipment.page.count")))
    filters.search = filters.search_scan;
  // Read even when there is a search, since the totals ignore the filters.
  auto all_groups = TRY(stored_groups(connection, filters, params));
  for (const auto& [key, group] : all_groups) {
    ShipmentTotals& totals = page.totals;
    totals.total += group.count;
    // These figures overlap and need not add up to the total: a stale row is also moving or ready,
    // a row without tracking is counted under its status as well, and FAILED and CANCELED have no
    // figure of their own.
    if (group.rank <= 1) totals.moving += group.count;
    if (group.rank == 2) totals.ready += group.count;
    if (group.rank == 5) totals.delivered += group.count;
    totals.stale += group.stale;
    if (group.missing) totals.missing_tracking += group.count;
  }
  std::map<GroupKey, Group> groups;
  std::vector<Match> matches;
  // With a search the groups hold the hits alone; without one the stored groups are reused. They
  // may be moved from here because the totals have already been taken.
  if (filters.search) {
    std::tie(groups, matches) = TRY(searched(connection, filters, params));
  } else {
    groups = std::move(all_groups);
  }

  std::map<std::string, std::int64_t> carriers;
  std::map<std::pair<std::string, std::string>, std::int64_t> channels;
  std::int64_t all = 0, issues = 0;
  for (const auto& [key, group] : groups) {
    // Under the status filter FAILED, a group of 4 failed rows that passes the channel filter but
    // not the carrier filter adds 0 to the total, 4 to the FAILED count, 4 to its carrier's bucket
    // and nothing to its channel.
    std::int64_t passing = group.passing(filters.status);
    if (group.channel_ok && group.carrier_ok) page.total += passing;
    if (group.channel_ok) {
      // Uses the full count, not `passing`, so the other statuses keep their numbers while one is
      // selected.
      page.status_counts[std::string(group.status())] += group.count;
      all += group.count;
      issues += group.issues();
    }
    // The test for more than 0 matters because += would otherwise create a bucket with nothing in
    // it.
    if (group.channel_ok && passing > 0) carriers[group.carrier_key] += passing;
    if (group.carrier_ok && passing > 0) channels[{group.marketplace, group.account_name}] += passing;
  }
  // These two entries exist even at 0, while a status appears only if some group has it.
  page.status_counts["ALL"] = all;
  page.status_counts["ISSUES"] = issues;
  // Walking the map gives the buckets in the order of their carrier keys.
  for (auto& [carrier, count] : carriers) page.carrier_buckets.push_back(ShipmentCarrierBucket{carrier, count});
  page.channels = TRY(channels_named(
      connection, owner, channels,
      {"shipment.page.prepare_channels", "shipment.page.query_channels", "shipment.page.read_channels"}));

  page.page = page_number_of(query.page, page.total, page.page_size);
  // Widened before multiplying, since page times size can pass 32 bits. The page number must be at
  // least 1; page 3 with 20 rows starts at offset 40.
  std::uint64_t offset = static_cast<std::uint64_t>(page.page - 1) * page.page_size;
  // The column order is a contract: db_map_shipment_page_row takes the first twelve by position,
  // and the row id must stay in place 12 for the read below.
  std::string columns = "SELECT r.order_id, w.provider, w.external_shipment_id, w.marketplace, r.tracking, " +
                        shipment_sibling_fallback_sql("service") + ", " + shipment_sibling_fallback_sql("label_path") +
                        ", " + kStatus + ", " + shipment_sibling_fallback_sql("external_status") +
                        ", r.created_at, r.carrier_key, " + std::string(kStale) + ", r.ship_row_id" +
                        " FROM shipment_list_rows r JOIN shipments w ON w.id = r.ship_row_id";
  std::vector<std::string> conditions{"r.owner = ?1"};
  std::vector<std::int64_t> chosen;
  std::string sql;
  if (filters.search) {
    std::erase_if(matches, [](const Match& match) { return !match.listed; });
    std::sort(matches.begin(), matches.end(), newer_first);
    // 45 hits and page 3 of 20 give the indexes 40 to 44. An offset past the end chooses nothing.
    for (std::uint64_t index = offset; index < matches.size() && index < offset + page.page_size; ++index)
      chosen.push_back(matches[index].ship_row_id);
    // The ids already passed every filter, so no other condition is repeated. IN promises no
    // order, which is why the rows are sorted again after reading.
    conditions.push_back("r.ship_row_id IN (" + id_list(chosen) + ")");
    sql = columns + sql_where_clause(conditions);
  } else {
    for (const auto* condition : {&filters.status_condition, &filters.channels, &filters.carriers})
      if (*condition) conditions.push_back(**condition);
    // The row id as second key keeps rows of equal date from moving between pages.
    sql = columns + sql_where_clause(conditions) + " ORDER BY r.created_at DESC, r.ship_row_id DESC LIMIT " +
          std::to_string(page.page_size) + " OFFSET " + std::to_string(offset);
  }
  std::vector<RawRow> rows;
  std::vector<std::int64_t> row_ids;
  // Nothing matches (the grouped total says so): the ordered walk of the
  // rows would read every row of the owner to find none.
  if (page.total > 0 && (!filters.search || !chosen.empty())) {
    auto statement =
        TRY(sql_prepare_bound(connection, sql, params, "shipment.page.prepare_rows", "shipment.page.query_rows"));
    while (TRY(db_result(statement.step(), "shipment.page.query_rows"))) {
      auto read = [&]() -> SqlResult<std::pair<RawRow, std::int64_t>> {
        Row row = statement.row();
        RawRow value = TRY(db_map_shipment_page_row(row));
        return std::pair{std::move(value), TRY(row_get_i64(row, 12))};
      };
      auto [value, ship_row_id] = TRY(db_result(read(), "shipment.page.read_rows"));
      // `rows` and `row_ids` grow together: the same index means the same row.
      rows.push_back(std::move(value));
      row_ids.push_back(ship_row_id);
    }
  }
  if (filters.search) {
    // Back into the page's order.
    std::vector<std::size_t> order(rows.size());
    // Indexes are sorted, not the rows, so both vectors stay aligned while they are compared. If
    // 9, 4, 7 were chosen and 4, 7, 9 came back, the index order becomes 2, 0, 1.
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    // A linear search is enough, as `chosen` holds one page at most.
    auto position = [&](std::int64_t id) { return std::find(chosen.begin(), chosen.end(), id) - chosen.begin(); };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return position(row_ids[a]) < position(row_ids[b]); });
    std::vector<RawRow> sorted;
    for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
  }

  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.order_id);
  // Several shipments can share an order. Sorting comes first because std::unique removes only
  // neighbouring duplicates.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto records = TRY(order_records_load(connection, owner, ids, context));
  // Holds pointers into `records`, which must stay unchanged while the map is in use.
  std::unordered_map<std::int64_t, const OrderView*> by_id;
  for (const auto& record : records) by_id.emplace(record.id, &record);

  for (auto& row : rows) {
    auto order = by_id.find(row.order_id);
    if (order == by_id.end()) continue;  // still counted in "total"
    auto status = shipments::shipment_status_from_text(row.status);
    // One unreadable status fails the whole page; the row is not skipped.
    if (!status)
      return fail(AppError::database("shipment.page.invalid_status", "unknown shipment status: " + row.status));
    std::string carrier_key = row.carrier_key.value_or(std::string());
    // This is the kx::orders type, not the kx type of the same name that RawRow stands for.
    ShipmentPageRow out;
    out.key = std::to_string(row.order_id) + ":" + row.provider + ":" + row.external_shipment_id;
    // Copied, not moved, because another row of the page may belong to the same order.
    out.order = *order->second;
    // Built before the moves below, which empty the row's tracking and date. Blank tracking and
    // carrier become absent values here, while the row's own fields keep "".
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

// Writes the figures as loaded and computes nothing. Each begin call needs its end call, and each
// key must be followed directly by its value.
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
    // Repeated beside the shipment as plain text, so a row without a number has "" here.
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
    // The bucket of rows without a carrier is written with the name "".
    json_map_entry_str(out, "carrier", bucket.carrier);
    json_entry_i64(out, "count", bucket.count);
    out.end_object();
  }
  out.end_array();
  json_entry_channels(out, page.channels);
  // An object of its own, because it has a "total" that ignores the filters, next to the filtered
  // one above.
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
