// domain/orders/orders_page.cpp
#include "domain/orders/orders_page.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "db/list_tables.h"
#include "db/readers.h"
#include "db/sql_functions.h"
#include "db/sql_text.h"
#include "db/statement.h"
#include "domain/orders/list_filters.h"
#include "support/json/datetime.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

const std::string kDerived = std::string(kOrderDerivedStatusSql);

// Orders of one (bucket, carrier, delivery method, channel) with the
// channel and carrier flags of the query; `status` is the derived bucket.
struct Group {
  std::string status, carrier;
  std::optional<std::string> delivery_method_name;
  std::string marketplace, account_name;
  bool channel_ok = false, carrier_ok = false;
  std::int64_t count = 0;
};

struct Counted {
  std::vector<Group> fixed;    // groups of a stored bucket
  std::vector<Group> waiting;  // groups whose bucket waits on the time, status unset
  std::map<std::pair<std::string, std::string>, std::int64_t> channels;  // every order
};

// The stored counts: the groups with a bucket of their own, those whose
// bucket waits on the time, and the orders per channel (the channels
// follow no filter).
Result<Counted> stored_counts(sqlite3* connection, const PageFilters& filters, const std::vector<std::string>& params) {
  constexpr std::string_view kEvent = "order.page.count";
  auto statement = TRY(sql_prepare_bound(connection,
                                         "SELECT f.bucket, f.carrier, f.delivery_method_name, f.marketplace, "
                                         "f.account_name, f.n, " +
                                             sql_flag(filters.channels) + ", " + sql_flag(filters.carriers) +
                                             " FROM order_list_counts f WHERE f.owner = ?1",
                                         params, kEvent, kEvent));
  Counted counted;
  while (TRY(db_result(statement.step(), kEvent))) {
    auto read = [&]() -> SqlResult<std::pair<std::optional<std::string>, Group>> {
      Row row = statement.row();
      auto bucket = TRY(row_get_opt_string(row, 0));
      Group group{.carrier = TRY(row_get_string(row, 1)),
                  .delivery_method_name = TRY(row_get_opt_string(row, 2)),
                  .marketplace = TRY(row_get_string(row, 3)),
                  .account_name = TRY(row_get_string(row, 4))};
      group.count = TRY(row_get_i64(row, 5));
      group.channel_ok = TRY(row_get_i64(row, 6)) != 0;
      group.carrier_ok = TRY(row_get_i64(row, 7)) != 0;
      return std::pair{std::move(bucket), std::move(group)};
    };
    auto [bucket, group] = TRY(db_result(read(), kEvent));
    counted.channels[{group.marketplace, group.account_name}] += group.count;
    if (!bucket) {
      counted.waiting.push_back(std::move(group));  // split by the time below
      continue;
    }
    group.status = std::move(*bucket);
    counted.fixed.push_back(std::move(group));
  }
  return counted;
}

// The latest purchase instant that reads as archived at `now`: archived
// exactly when whole_seconds_between(bought_at, now) reaches the period.
std::int64_t archived_up_to_ns(WallTime now) {
  return instant_nanoseconds(now) - kArchiveAfterSeconds * 1'000'000'000LL;
}

using WaitingKey = std::tuple<std::string, std::optional<std::string>, std::string, std::string>;

// The orders whose bucket waits on the time, split into archived and
// to-ship: of each stored group, those bought within the archive period
// (or whose purchase time does not read, stored as the latest instant, or
// all when `now` does not read) are to ship, the rest archived. The figure
// reads the period's daily counts and one day's rows, not the register's.
Result<std::vector<Group>> waiting_groups(sqlite3* connection, std::vector<Group> stored,
                                          const std::vector<std::string>& params) {
  constexpr std::string_view kEvent = "order.page.count";
  std::vector<Group> groups;
  WallTime now;
  if (json::parse_rfc3339(params.at(1), now) != nullptr) {
    for (auto& group : stored) {
      group.status = "do_wyslania";
      if (group.count > 0) groups.push_back(std::move(group));
    }
    return groups;
  }
  const std::int64_t archived_up_to = archived_up_to_ns(now);
  // The whole days after the boundary's day from the kept counts, and of
  // the boundary's own day the rows after the boundary, through the index
  // of the purchase instants. Days are bought_ns divided as SQLite divides
  // (toward zero, as C++ does), so a day after the boundary's holds only
  // later instants and a day before it only earlier ones.
  std::map<WaitingKey, std::int64_t> to_ship;
  auto add = [&](const std::string& sql) -> Status {
    auto statement = TRY(sql_prepare_bound(connection, sql, {params.at(0)}, kEvent, kEvent));
    while (TRY(db_result(statement.step(), kEvent))) {
      auto read = [&]() -> SqlResult<std::pair<WaitingKey, std::int64_t>> {
        Row row = statement.row();
        return std::pair{WaitingKey{TRY(row_get_string(row, 0)), TRY(row_get_opt_string(row, 1)),
                                    TRY(row_get_string(row, 2)), TRY(row_get_string(row, 3))},
                         TRY(row_get_i64(row, 4))};
      };
      auto [key, count] = TRY(db_result(read(), kEvent));
      to_ship[std::move(key)] += count;
    }
    return {};
  };
  const std::string columns = "f.carrier, f.delivery_method_name, f.marketplace, f.account_name";
  const std::int64_t boundary_day = archived_up_to / kWaitingDayNanoseconds;
  std::string rows = "SELECT " + columns +
                     ", COUNT(*) FROM order_list_rows f WHERE f.owner = ?1 AND f.bucket IS NULL "
                     "AND f.bought_ns > " +
                     std::to_string(archived_up_to);
  if (archived_up_to >= 0) {
    TRY_STATUS(add("SELECT " + columns + ", SUM(f.n) FROM order_list_waiting f WHERE f.owner = ?1 AND f.bought_day > " +
                   std::to_string(boundary_day) + " GROUP BY " + columns));
    rows += " AND f.bought_ns < " + std::to_string((boundary_day + 1) * kWaitingDayNanoseconds);
  }
  TRY_STATUS(add(rows + " GROUP BY " + columns));
  for (auto& group : stored) {
    auto found =
        to_ship.find(WaitingKey{group.carrier, group.delivery_method_name, group.marketplace, group.account_name});
    const std::int64_t shipping = found == to_ship.end() ? 0 : std::min(found->second, group.count);
    Group archived = group;
    archived.status = "archiwum";
    archived.count = group.count - shipping;
    group.status = "do_wyslania";
    group.count = shipping;
    for (auto* part : {&archived, &group})
      if (part->count > 0) groups.push_back(std::move(*part));
  }
  return groups;
}

// One stored column as SQLite holds it for the current row: no copy.
struct ColumnView {
  const char* data = nullptr;  // null for SQL NULL
  std::size_t size = 0;
  int type = SQLITE_NULL;
  std::string_view text() const { return {data ? data : "", size}; }
};

// Through the column's value: one call into the statement per column
// instead of one for its text and one for its length.
ColumnView column_view(sqlite3_stmt* statement, int column) {
  sqlite3_value* value = sqlite3_column_value(statement, column);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return {};
  const unsigned char* text = sqlite3_value_text(value);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(value)), type};
}

// The groups of a search's rows, found by the bytes of their group columns
// (status, carrier, delivery method, marketplace, account) in place: a
// row's lookup hashes and compares those bytes without copying them, and
// only a new group reads them into texts. Open addressing over a table of
// at least twice the groups' number.
class GroupTable {
 public:
  static constexpr int kColumns = 5;
  using Key = std::array<ColumnView, kColumns>;

  // The index of the row's group in `groups`, or none when it has none yet.
  std::optional<std::size_t> find(const std::vector<Group>& groups, const Key& key, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const std::size_t slot = slots_[at];
      if (slot == kEmpty) return std::nullopt;
      if (hashes_[slot] == hash && same(groups[slot], key)) return slot;
    }
  }
  // Enters groups.back(), whose key has `hash`.
  void add(const std::vector<Group>& groups, std::size_t hash) {
    hashes_.push_back(hash);
    if (groups.size() * 2 > slots_.size()) {
      slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), kEmpty);
      for (std::size_t group = 0; group < hashes_.size(); ++group) place(group);
    } else {
      place(groups.size() - 1);
    }
  }

  // A cheap hash of the key: each column's length and its first and last
  // bytes. The groups' texts are short and mostly differ there (accounts
  // by their last character, carriers by their first); two keys that
  // collide are told apart by the full comparison.
  static std::size_t hash_of(const Key& key) {
    std::size_t hash = 0x9e3779b97f4a7c15ULL;
    for (const auto& column : key) {
      std::size_t part = 0x51ed27a3;
      if (column.data) {
        part = column.size;
        if (column.size > 0)
          part = part * 0x100000001b3ULL ^ (static_cast<unsigned char>(column.data[0]) << 8 |
                                            static_cast<unsigned char>(column.data[column.size - 1]));
      }
      hash = (hash ^ part) * 0x100000001b3ULL;
      hash ^= hash >> 29;
    }
    return hash;
  }

  // Whether the row's key is the group's.
  static bool same(const Group& group, const Key& key) {
    const auto& method = group.delivery_method_name;
    return key[0].data && key[0].text() == group.status && key[1].data && key[1].text() == group.carrier &&
           (key[2].data ? method && key[2].text() == *method : !method) && key[3].data &&
           key[3].text() == group.marketplace && key[4].data && key[4].text() == group.account_name;
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

  void place(std::size_t group) {
    std::size_t at = hashes_[group] & (slots_.size() - 1);
    while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = group;
  }

  std::vector<std::size_t> slots_;
  std::vector<std::size_t> hashes_;  // per group
};

// A listed order kept for the page: its update time (none sorts last) and id.
struct Candidate {
  std::int64_t order_id = 0;
  bool has_time = false;
  std::string time;
};

// The page's order: newest update time first, orders without one last,
// then the higher id (the order of the statement without a search, whose
// texts compare by their bytes).
bool newer_first(bool a_has, std::string_view a_time, std::int64_t a_id, bool b_has, std::string_view b_time,
                 std::int64_t b_id) {
  if (a_has != b_has) return a_has;
  if (a_has && a_time != b_time) return a_time > b_time;
  return a_id > b_id;
}
bool newer_first(const Candidate& a, const Candidate& b) {
  return newer_first(a.has_time, a.time, a.order_id, b.has_time, b.time, b.order_id);
}

// The first `keep` listed orders in the page's order, kept as a bounded
// heap whose front is the last of them: a row that would not enter is
// dropped after one comparison, without a copy.
class TopOrders {
 public:
  explicit TopOrders(std::uint64_t keep) : keep_(keep) {}

  void offer(std::int64_t order_id, const ColumnView& time) {
    if (keep_ == 0) return;
    if (heap_.size() < keep_) {
      heap_.push_back(Candidate{order_id, time.data != nullptr, std::string(time.text())});
      std::push_heap(heap_.begin(), heap_.end(), by_order);
      return;
    }
    const Candidate& last = heap_.front();
    if (!newer_first(time.data != nullptr, time.text(), order_id, last.has_time, last.time, last.order_id)) return;
    std::pop_heap(heap_.begin(), heap_.end(), by_order);
    Candidate& slot = heap_.back();
    slot.order_id = order_id;
    slot.has_time = time.data != nullptr;
    slot.time.assign(time.data ? time.data : "", time.size);
    std::push_heap(heap_.begin(), heap_.end(), by_order);
  }

  // The kept orders' ids from position `offset` on, at most `count`.
  std::vector<std::int64_t> ids(std::uint64_t offset, std::uint64_t count) {
    std::sort_heap(heap_.begin(), heap_.end(), by_order);
    std::vector<std::int64_t> out;
    for (std::uint64_t index = offset; index < heap_.size() && index < offset + count; ++index)
      out.push_back(heap_[index].order_id);
    return out;
  }

 private:
  static bool by_order(const Candidate& a, const Candidate& b) { return newer_first(a, b); }
  std::uint64_t keep_;
  std::vector<Candidate> heap_;
};

// The derived status of a row without a stored bucket, as
// kOrderDerivedStatusSql gives it, decided here rather than by the SQL
// function on every row: 'archiwum' once kArchiveAfterSeconds have passed
// from its purchase time to `now`, else (and whenever either time does not
// read) 'do_wyslania'.
class WaitingStatus {
 public:
  explicit WaitingStatus(std::string_view now) : now_known_(json::parse_rfc3339(now, now_) == nullptr) {}

  std::string_view of(const ColumnView& bought_at) const {
    if (now_known_ && bought_at.data) {
      auto elapsed = whole_seconds_between(bought_at.text(), now_);
      if (elapsed && *elapsed >= kArchiveAfterSeconds) return kArchived;
    }
    return kToShip;
  }

 private:
  static constexpr std::string_view kArchived = "archiwum", kToShip = "do_wyslania";
  WallTime now_{};
  bool now_known_;
};

// One pass over the owner's orders that match the search: their groups,
// and the first `keep` of those that pass every filter, in the page's order.
// The statement yields the stored columns only (and the filters' flags when
// there are filters), each read in place; a row's status comes from its
// bucket or its purchase time (WaitingStatus).
Result<std::vector<Group>> searched(sqlite3* connection, const PageFilters& filters,
                                    const std::vector<std::string>& params, TopOrders& top) {
  constexpr std::string_view kEvent = "order.page.count";
  enum : int { kId, kTime, kBucket, kBoughtAt, kCarrier, kMethod, kMarketplace, kAccount, kFirstFlag };
  std::string sql =
      "SELECT f.order_id, f.external_updated_at, f.bucket, f.bought_at, f.carrier, f.delivery_method_name, "
      "f.marketplace, f.account_name";
  int next_flag = kFirstFlag;
  const int channel_flag = filters.channels ? next_flag++ : -1;
  const int carrier_flag = filters.carriers ? next_flag++ : -1;
  for (const auto* flag : {&filters.channels, &filters.carriers})
    if (*flag) sql += ", " + sql_flag(*flag);
  sql += " FROM order_list_rows f WHERE f.owner = ?1 AND " + *filters.search;
  auto statement = TRY(sql_prepare_bound(connection, sql, params, kEvent, kEvent));
  const WaitingStatus waiting(params.at(1));
  std::vector<Group> groups;
  std::vector<bool> listed;  // per group: passes every filter
  GroupTable table;
  std::size_t last = 0;  // the previous row's group
  while (TRY(db_result(statement.step(), kEvent))) {
    Row row = statement.row();
    sqlite3_stmt* raw = row.raw();
    GroupTable::Key key;
    key[0] = column_view(raw, kBucket);
    if (key[0].type != SQLITE_NULL && key[0].type != SQLITE_TEXT) {
      // Refused as the texts' reader refuses it.
      TRY(db_result(row_get_opt_string(row, kBucket), kEvent));
    }
    if (key[0].type == SQLITE_NULL) {
      const std::string_view status = waiting.of(column_view(raw, kBoughtAt));
      key[0] = ColumnView{status.data(), status.size(), SQLITE_TEXT};
    }
    for (int column = 1; column < GroupTable::kColumns; ++column) key[column] = column_view(raw, kCarrier + column - 1);
    // Neighbouring rows often share their group (one account, one carrier).
    std::optional<std::size_t> found;
    if (last < groups.size() && GroupTable::same(groups[last], key)) found = last;
    std::size_t hash = 0;
    if (!found) {
      hash = GroupTable::hash_of(key);
      found = table.find(groups, key, hash);
    }
    if (!found) {
      auto read = [&]() -> SqlResult<Group> {
        Group group{.status = std::string(key[0].text()),
                    .carrier = TRY(row_get_string(row, kCarrier)),
                    .delivery_method_name = TRY(row_get_opt_string(row, kMethod)),
                    .marketplace = TRY(row_get_string(row, kMarketplace)),
                    .account_name = TRY(row_get_string(row, kAccount))};
        group.channel_ok = channel_flag < 0 || TRY(row_get_i64(row, channel_flag)) != 0;
        group.carrier_ok = carrier_flag < 0 || TRY(row_get_i64(row, carrier_flag)) != 0;
        return group;
      };
      groups.push_back(TRY(db_result(read(), kEvent)));
      const Group& group = groups.back();
      listed.push_back(group.channel_ok && group.carrier_ok && (!filters.status || group.status == *filters.status));
      table.add(groups, hash);
      found = groups.size() - 1;
    }
    last = *found;
    groups[*found].count += 1;
    if (!listed[*found]) continue;
    const ColumnView time = column_view(raw, kTime);
    if (time.type != SQLITE_NULL && time.type != SQLITE_TEXT) {
      // Refused as the texts' reader refuses it.
      TRY(db_result(row_get_opt_string(row, kTime), kEvent));
    }
    top.offer(TRY(db_result(row_get_i64(row, kId), kEvent)), time);
  }
  return groups;
}

}  // namespace

std::uint32_t page_size_of(std::optional<std::uint32_t> requested) {
  if (!requested) return 20;
  if (*requested == 0) return 1;
  return std::min<std::uint32_t>(*requested, 200);
}

std::uint32_t page_number_of(std::optional<std::uint32_t> requested, std::int64_t total, std::uint32_t page_size) {
  std::uint32_t pages = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(total) + page_size - 1) / page_size);
  return std::min(std::max<std::uint32_t>(requested.value_or(1), 1), pages);
}

Result<std::vector<ChannelCount>> channels_named(
    sqlite3* connection, std::string_view owner,
    const std::map<std::pair<std::string, std::string>, std::int64_t>& counts, const ChannelEvents& events) {
  std::vector<ChannelCount> channels;
  if (counts.empty()) return channels;
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT platform, login, display_name FROM integrations WHERE "
                                                    "owner = ?1 AND platform IS NOT NULL AND display_name IS NOT "
                                                    "NULL AND display_name <> '' ORDER BY id"),
                                 events.prepare));
  TRY_STATUS(db_result(statement.bind_all(owner), events.query));
  std::map<std::pair<std::string, std::string>, std::string> names;
  while (TRY(db_result(statement.step(), events.query))) {
    auto read = [&]() -> SqlResult<std::tuple<std::string, std::string, std::string>> {
      Row row = statement.row();
      return std::tuple{TRY(row_get_string(row, 0)), TRY(row_get_string(row, 1)), TRY(row_get_string(row, 2))};
    };
    auto [platform, login, name] = TRY(db_result(read(), events.read));
    names.emplace(std::pair{std::move(platform), std::move(login)}, std::move(name));
  }
  for (const auto& [key, count] : counts) {
    auto name = names.find(key);
    channels.push_back(ChannelCount{key.first, key.second, name != names.end() ? name->second : key.second, count});
  }
  return channels;
}

PageFilters orders_page_where(const OrdersQuery& query, int first_parameter, std::string_view now) {
  PageFilters filters;
  int next = first_parameter;
  if (query.status && !query.status->empty() && *query.status != "all") {
    filters.status = *query.status;
    filters.status_condition = kDerived + " = " + sql_parameter(next++);
    // Only a row with no bucket or the archive's can read as archived: said
    // in the words of the index of those rows, so that the page walks them
    // alone instead of every sent and cancelled order updated since; of
    // those without a bucket only the ones bought by the archive's boundary
    // (the split the counts make), told by the stored instant before the
    // purchase time is read as text.
    if (*query.status == "archiwum") {
      std::string candidates(kOrderArchiveCandidatesSql);
      if (WallTime at; json::parse_rfc3339(now, at) == nullptr)
        candidates += " AND (f.bucket = 'archiwum' OR f.bought_ns <= " + std::to_string(archived_up_to_ns(at)) + ")";
      filters.status_condition = candidates + " AND " + *filters.status_condition;
    }
    filters.params.push_back(*query.status);
  }
  auto channels = list_filter_values(query.channels);
  if (!channels.empty()) {
    filters.channels =
        "kx_lower(f.marketplace || '::' || f.account_name) IN (" + sql_numbered_list(next, channels.size()) + ")";
    for (auto& channel : channels) filters.params.push_back(std::move(channel));
  }
  if (query.search) {
    std::string_view search = utf8_trim(*query.search);
    if (!search.empty()) {
      // The trigram index narrows the rows to those holding every long run
      // of the text; the LIKE decides.
      std::string pattern = sql_like_contains(utf8_to_lower(search));
      std::optional<std::string> match = sql_trigram_query(pattern);
      const std::string match_parameter = match ? sql_parameter(next++) : std::string();
      if (match) {
        filters.search_match = *match;
        filters.params.push_back(std::move(*match));
      }
      filters.search = "f.haystack LIKE " + sql_parameter(next++);
      if (match) {
        filters.search_scan = filters.search;
        filters.search = "f.order_id IN (SELECT rowid FROM order_list_search WHERE order_list_search MATCH " +
                         match_parameter + ") AND " + *filters.search;
      }
      filters.params.push_back(std::move(pattern));
    }
  }
  std::vector<std::string> carrier_conditions;
  if (query.carriers && !query.carriers->empty()) {
    carrier_conditions.push_back("replace(replace(replace(kx_lower(f.carrier), ' ', ''), '_', ''), '-', '') IN (" +
                                 sql_numbered_list(next, query.carriers->size()) + ")");
    for (const auto& carrier : *query.carriers) filters.params.push_back(utf8_to_lower(carrier));
  }
  if (query.carrier_method) {
    std::string_view method = utf8_trim(*query.carrier_method);
    if (!method.empty()) {
      carrier_conditions.push_back("kx_lower(COALESCE(f.delivery_method_name, '')) LIKE " + sql_parameter(next++));
      filters.params.push_back(sql_like_contains(utf8_to_lower(method)));
    }
  }
  for (const auto& condition : carrier_conditions)
    filters.carriers = filters.carriers ? *filters.carriers + " AND " + condition : condition;
  return filters;
}

Result<OrdersPage> orders_page_load(sqlite3* connection, std::string_view owner, const OrdersQuery& query,
                                    const OrderReadContext& context) {
  TRY_STATUS(db_result(db_refresh_list_tables(connection), "order.page.refresh"));
  OrdersPage page;
  page.page_size = page_size_of(query.page_size);
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now)};
  PageFilters filters = orders_page_where(query, 3, params[1]);
  params.insert(params.end(), filters.params.begin(), filters.params.end());

  if (filters.search_scan &&
      !TRY(db_result(db_trigram_search_narrows(connection, ListSearch::Orders, filters.search_match),
                     "order.page.count")))
    filters.search = filters.search_scan;
  Counted counted = TRY(stored_counts(connection, filters, params));
  std::vector<Group> groups;
  // A search keeps only the orders up to the end of the page asked for: a
  // page beyond the last is served as the last one, which then lies within
  // them (every listed order is kept once they are fewer).
  TopOrders top(static_cast<std::uint64_t>(std::max<std::uint32_t>(query.page.value_or(1), 1)) * page.page_size);
  if (filters.search) {
    groups = TRY(searched(connection, filters, params, top));
  } else {
    groups = std::move(counted.fixed);
    auto waiting = TRY(waiting_groups(connection, std::move(counted.waiting), params));
    groups.insert(groups.end(), waiting.begin(), waiting.end());
  }

  std::map<std::pair<std::string, std::optional<std::string>>, std::int64_t> carriers;
  std::int64_t all = 0;
  for (const auto& group : groups) {
    bool status_ok = !filters.status || group.status == *filters.status;
    if (status_ok && group.channel_ok && group.carrier_ok) page.total += group.count;
    if (group.channel_ok) {
      page.status_counts[group.status] += group.count;
      all += group.count;
    }
    if (status_ok && group.channel_ok) carriers[{group.carrier, group.delivery_method_name}] += group.count;
  }
  page.status_counts["all"] = all;
  for (auto& [key, count] : carriers) page.carrier_buckets.push_back(CarrierBucket{key.first, key.second, count});
  page.channels =
      TRY(channels_named(connection, owner, counted.channels,
                         {"order.page.prepare_channels", "order.page.query_channels", "order.page.read_channels"}));

  page.page = page_number_of(query.page, page.total, page.page_size);
  std::uint64_t offset = static_cast<std::uint64_t>(page.page - 1) * page.page_size;
  std::vector<std::int64_t> ids;
  if (filters.search) {
    ids = top.ids(offset, page.page_size);
  } else {
    std::vector<std::string> conditions{"f.owner = ?1"};
    for (const auto* condition : {&filters.status_condition, &filters.channels, &filters.carriers})
      if (*condition) conditions.push_back(**condition);
    std::string sql = "SELECT f.order_id FROM order_list_rows f" + sql_where_clause(conditions) +
                      " ORDER BY f.external_updated_at DESC, f.order_id DESC LIMIT " + std::to_string(page.page_size) +
                      " OFFSET " + std::to_string(offset);
    auto statement = TRY(sql_prepare_bound(connection, sql, params, "order.page.prepare_ids", "order.page.query_ids"));
    ids = TRY(db_result(db_collect_ids(statement), "order.page.read_ids"));
  }
  page.orders = TRY(order_records_load(connection, owner, ids, context));
  orders_sort_by_id_list(page.orders, ids);
  return page;
}

Result<std::vector<OrderView>> orders_ready_to_ship_load(sqlite3* connection, std::string_view owner,
                                                         const std::optional<std::string>& marketplace,
                                                         const std::optional<std::string>& account,
                                                         const OrderReadContext& context) {
  TRY_STATUS(db_result(db_refresh_list_tables(connection), "order.ready.refresh"));
  std::vector<std::string> params{std::string(owner), format_rfc3339_utc(context.now)};
  std::vector<std::string> conditions{"f.owner = ?1", kDerived + " = 'do_wyslania'", "f.has_shipment = 0"};
  if (marketplace && !marketplace->empty()) {
    conditions.push_back("kx_lower(f.marketplace) = " + sql_parameter(static_cast<int>(params.size()) + 1));
    params.push_back(utf8_to_lower(*marketplace));
  }
  if (account && !account->empty()) {
    conditions.push_back("f.account_name = " + sql_parameter(static_cast<int>(params.size()) + 1));
    params.push_back(*account);
  }
  std::string sql = "SELECT f.order_id FROM order_list_rows f" + sql_where_clause(conditions) +
                    " ORDER BY f.external_updated_at DESC, f.order_id DESC LIMIT 1000";
  auto statement = TRY(sql_prepare_bound(connection, sql, params, "order.ready.prepare", "order.ready.query"));
  auto ids = TRY(db_result(db_collect_ids(statement), "order.ready.read"));
  return order_records_load(connection, owner, ids, context);
}

}  // namespace kx::orders
