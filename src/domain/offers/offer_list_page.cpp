// domain/offers/offer_list_page.cpp
#include "domain/offers/offer_list_page.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "db/readers.h"
#include "db/row.h"
#include "db/sql_text.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_readers.h"
#include "domain/offers/offer_replies.h"
#include "domain/offers/offer_repository.h"
#include "support/json/record_writer.h"
#include "support/unicode.h"

namespace kx::offers {
namespace {

constexpr std::string_view kOfferColumns = kOfferRowColumns;

constexpr std::array kListStatuses = {OfferStatus::Draft,  OfferStatus::Ready, OfferStatus::Active,
                                      OfferStatus::Paused, OfferStatus::Ended, OfferStatus::Error};
constexpr std::array kListSyncStatuses = {OfferSyncStatus::LocalOnly, OfferSyncStatus::Pending, OfferSyncStatus::Synced,
                                          OfferSyncStatus::Error, OfferSyncStatus::Conflict};

template <class E, std::size_t N>
std::optional<E> list_variant_of(const std::array<E, N>& variants, std::string_view text) {
  for (E variant : variants) {
    if (json::variant_name(variant) == text) return variant;
  }
  return std::nullopt;
}

// Prepared once per connection and text; the texts differ only by the
// shape of the filters.
Result<Statement> list_prepare(sqlite3* connection, const std::string& sql, std::string_view event) {
  return db_result(Statement::prepare_cached(connection, sql), event);
}

// One row of the 25 offer columns as an offer record; nothing of the row is
// repaired: an unknown status or an unreadable issue text fails it.
Result<OfferRecord> offer_list_row_read(const Row& row, std::string_view event) {
  auto columns = TRY(db_result(offer_row_read(row), event));
  auto status = list_variant_of(kListStatuses, columns.status);
  if (!status) return fail(AppError::database(event, "unknown offer status: " + columns.status));
  auto sync_status = list_variant_of(kListSyncStatuses, columns.sync_status);
  if (!sync_status) return fail(AppError::database(event, "unknown offer sync status: " + columns.sync_status));
  auto issues = read_offer_issue_list_text(columns.validation_issues);
  if (!issues) return fail(AppError::database(event, "validation_issues: " + issues.error()));
  OfferRecord offer = std::move(columns.record);
  offer.status = *status;
  offer.sync_status = *sync_status;
  offer.validation_issues = std::move(*issues);
  return offer;
}

// The search over the four texts; its "?" placeholders all take the pattern.
constexpr std::string_view kSearchClause =
    "(LOWER(title) LIKE ? OR LOWER(sku) LIKE ? OR LOWER(COALESCE(ean, '')) LIKE ? OR "
    "LOWER(COALESCE(brand, '')) LIKE ?)";
constexpr int kSearchPlaceholders = 4;

std::optional<std::string> offer_search_pattern(const OfferListQuery& query) {
  if (!query.search) return std::nullopt;
  std::string_view search = utf8_trim(*query.search);
  if (search.empty()) return std::nullopt;
  // The columns are folded by the database's LOWER (ASCII letters only).
  return sql_like_contains(utf8_to_lower(search));
}

// One group of the owner's offers: those of one platform, account, listed
// status and currency that the search matches or not, once per integration
// whose label the account carries (or once with the account's own name). An
// offer whose last change the marketplace refused (sync status ERROR) is
// listed, counted and filtered as ERROR, whatever its own status: it needs
// the seller's attention.
struct OfferListGroup {
  std::int64_t group = 0;  // the least id of the group: the same on every label row
  std::string platform;
  std::string account_key;  // the account name, "" for none
  std::string label;
  std::string status;
  std::string currency;
  bool matched = false;
  std::int64_t count = 0;
  bool active = false;          // some offer of the group is itself ACTIVE
  double stock = 0;             // price times available quantity of its ACTIVE offers
  bool account_present = true;  // false for offers without an account name
};

// The ids of the owner's offers whose sync status is ERROR: listed as ERROR.
// Read from the owner's status index alone (the index of change times,
// without the sync status, would visit every offer's row).
Result<std::unordered_set<std::int64_t>> offer_list_sync_errors(sqlite3* connection, std::string_view owner) {
  constexpr std::string_view kEvent = "offer.list_page.sync_errors";
  auto statement =
      TRY(list_prepare(connection,
                       "SELECT id FROM offers INDEXED BY idx_offers_owner_status WHERE owner = ? AND sync_status = "
                       "'ERROR'",
                       kEvent));
  TRY_STATUS(db_result(statement.bind_text(1, owner), kEvent));
  std::unordered_set<std::int64_t> ids;
  while (TRY(db_result(statement.step(), kEvent))) ids.insert(sqlite3_column_int64(statement.raw(), 0));
  return ids;
}

// The labels an account carries on a platform: one per integration of the
// owner known by that name there (its display name, or the name itself when
// it has none), or the name alone when none is.
Result<std::vector<std::string>> offer_account_labels(sqlite3* connection, std::string_view owner,
                                                      std::string_view platform,
                                                      const std::optional<std::string>& account) {
  if (!account) return std::vector<std::string>{std::string()};
  constexpr std::string_view kEvent = "offer.list_page.account_labels";
  auto statement = TRY(list_prepare(connection,
                                    "SELECT COALESCE(NULLIF(display_name, ''), ?3) FROM integrations WHERE owner = ?1 "
                                    "AND platform = ?2 AND (login = ?3 OR display_name = ?3 OR integration_id = ?3)",
                                    kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, platform, *account), kEvent));
  auto labels = TRY(db_result(
      db_read_rows(statement, [](const Row& row) -> SqlResult<std::string> { return row_get_string(row, 0); }),
      kEvent));
  if (labels.empty()) labels.push_back(*account);
  return labels;
}

std::string_view column_text(sqlite3_stmt* statement, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)))
              : std::string_view();
}

// The newest `keep` (updated_at, id) of the offers under every filter, held
// as a heap whose top is the oldest kept: an offer older than that is
// passed over without a copy of its time.
class OfferListNewest {
 public:
  using Entry = std::pair<std::string, std::int64_t>;
  explicit OfferListNewest(std::size_t keep) : keep_(keep) { kept_.reserve(std::min<std::size_t>(keep, 4096)); }

  void offer(std::string_view updated_at, std::int64_t id) {
    ++count_;
    if (keep_ == 0) return;
    if (kept_.size() < keep_) {
      kept_.emplace_back(std::string(updated_at), id);
      std::ranges::push_heap(kept_, std::greater<>());
      return;
    }
    const Entry& oldest = kept_.front();
    const int order = updated_at.compare(oldest.first);
    if (order < 0 || (order == 0 && id <= oldest.second)) return;
    std::ranges::pop_heap(kept_, std::greater<>());
    kept_.back().first.assign(updated_at);
    kept_.back().second = id;
    std::ranges::push_heap(kept_, std::greater<>());
  }
  std::size_t count() const { return count_; }
  // Newest first.
  std::vector<Entry> take_sorted() {
    std::ranges::sort(kept_, std::greater<>());
    return std::move(kept_);
  }

 private:
  std::size_t keep_;
  std::size_t count_ = 0;
  std::vector<Entry> kept_;
};

struct OfferListPass {
  std::vector<OfferListGroup> groups;
  OfferListNewest newest{0};
};

// One pass over the owner's offers, the search evaluated once per offer:
// the offers grouped by platform, account, status, currency and whether the
// search matches them, and the offers that pass every filter, for the page.
// Without a search the owner's entries of the list's covering index hold
// every column read; with one, the table is read in its own order ("+owner"
// keeps the planner off the owner's indexes): each page once, not once per
// offer through an index.
//
// With `narrowed` (the trigram index's query of the search), only the
// offers the index finds are read, by id ("+owner" keeps the planner from
// walking the owner's index instead), and only those the search matches
// are returned: the caller adds the others from the kept counts.
Result<OfferListPass> offer_list_pass(sqlite3* connection, std::string_view owner, const OfferListQuery& query,
                                      std::size_t keep, const std::optional<std::string>& narrowed = std::nullopt) {
  constexpr std::string_view kEvent = "offer.list_page.pass";
  const auto pattern = offer_search_pattern(query);
  auto statement = TRY(list_prepare(
      connection,
      "SELECT id, updated_at, source_platform, account_name, status, currency, " +
          (pattern ? std::string(kSearchClause) : std::string("1")) +
          ", CASE WHEN status = 'ACTIVE' THEN price_amount * available_quantity END FROM offers " +
          (narrowed
               ? "WHERE id IN (SELECT rowid FROM offer_list_search WHERE offer_list_search MATCH ?) AND +owner = ? "
                 "AND " +
                     std::string(kSearchClause)
           : pattern ? "WHERE +owner = ?"
                     : "INDEXED BY idx_offers_owner_list WHERE owner = ?"),
      kEvent));
  int index = 1;
  if (pattern) {
    for (int i = 0; i < kSearchPlaceholders; ++i) TRY_STATUS(db_result(statement.bind_text(index++, *pattern), kEvent));
  }
  if (narrowed) TRY_STATUS(db_result(statement.bind_text(index++, *narrowed), kEvent));
  TRY_STATUS(db_result(statement.bind_text(index++, owner), kEvent));
  if (narrowed) {
    for (int i = 0; i < kSearchPlaceholders; ++i) TRY_STATUS(db_result(statement.bind_text(index++, *pattern), kEvent));
  }
  const auto sync_errors = TRY(offer_list_sync_errors(connection, owner));

  const std::string status = query.status ? std::string(offer_status_text(*query.status)) : std::string();
  struct Group {
    std::string platform;
    std::optional<std::string> account;
    std::string status, currency;
    bool matched = false;
    bool listed = false;  // its offers pass every filter
    std::int64_t count = 0;
    bool active = false;
    double stock = 0;
  };
  // Node-based: `current` stays valid as the map grows.
  std::unordered_map<std::string, Group> groups;
  Group* current = nullptr;
  OfferListPass pass;
  pass.newest = OfferListNewest(keep);
  std::string key;
  sqlite3_stmt* raw = statement.raw();
  while (TRY(db_result(statement.step(), kEvent))) {
    const std::string_view platform = column_text(raw, 2), own_status = column_text(raw, 4),
                           currency = column_text(raw, 5);
    const std::string_view offer_status =
        !sync_errors.empty() && sync_errors.contains(sqlite3_column_int64(raw, 0)) ? "ERROR" : own_status;
    const bool unnamed = sqlite3_column_type(raw, 3) == SQLITE_NULL;
    const std::string_view account = column_text(raw, 3);
    const bool matched = sqlite3_column_int(raw, 6) != 0;
    // Rows of one group come together from the list index: the group of
    // the row before is tried first.
    const bool same = current && current->matched == matched && current->platform == platform &&
                      (unnamed ? !current->account : current->account && *current->account == account) &&
                      current->status == offer_status && current->currency == currency;
    if (!same) {
      key.assign(platform).append(1, '\x1f').append(unnamed ? "\x01" : "\x02").append(account);
      key.append(1, '\x1f').append(offer_status).append(1, '\x1f').append(currency).append(1, matched ? '1' : '0');
      auto [found, added] = groups.try_emplace(key);
      current = &found->second;
      if (added) {
        current->platform = platform;
        if (!unnamed) current->account = std::string(account);
        current->status = offer_status;
        current->currency = currency;
        current->matched = matched;
        current->listed =
            matched && (!query.status || offer_status == status) &&
            (query.platforms.empty() || std::ranges::find(query.platforms, platform) != query.platforms.end()) &&
            (query.accounts.empty() || std::ranges::find(query.accounts, account) != query.accounts.end());
      }
    }
    Group& group = *current;
    ++group.count;
    if (own_status == "ACTIVE") group.active = true;
    if (sqlite3_column_type(raw, 7) != SQLITE_NULL) group.stock += sqlite3_column_double(raw, 7);
    if (group.listed) {
      pass.newest.offer(column_text(raw, 1), sqlite3_column_int64(raw, 0));
    }
  }

  std::map<std::pair<std::string, std::optional<std::string>>, std::vector<std::string>> labels;
  std::int64_t number = 0;
  for (auto& [unused, group] : groups) {
    auto [found, added] = labels.try_emplace({group.platform, group.account});
    if (added) found->second = TRY(offer_account_labels(connection, owner, group.platform, group.account));
    ++number;
    for (const auto& label : found->second) {
      pass.groups.push_back(OfferListGroup{number, group.platform, group.account.value_or(""), label, group.status,
                                           group.currency, group.matched, group.count, group.active, group.stock,
                                           group.account.has_value()});
    }
  }
  return pass;
}

// Without a search: the groups as the offer list's counts keep them (every
// offer matches), and the newest offers under every filter read through
// the owner's index of change times, up to the end of the page.
Result<OfferListPass> offer_list_counted(sqlite3* connection, std::string_view owner, const OfferListQuery& query,
                                         std::size_t keep) {
  constexpr std::string_view kEvent = "offer.list_page.pass";
  auto statement = TRY(list_prepare(connection,
                                    "SELECT source_platform, account_name, status, currency, n, active_n, "
                                    "stock_micros FROM offer_list_counts WHERE owner = ?1 AND n > 0",
                                    kEvent));
  TRY_STATUS(db_result(statement.bind_text(1, owner), kEvent));
  struct Counted {
    std::string platform;
    std::optional<std::string> account;
    std::string status, currency;
    std::int64_t count = 0;
    bool active = false;
    double stock = 0;
  };
  // In the order of the one pass's groups (by their key texts), so that
  // the groups' numbers and the labels' rows come out as they did.
  std::map<std::string, Counted> groups;
  sqlite3_stmt* raw = statement.raw();
  while (TRY(db_result(statement.step(), kEvent))) {
    const bool unnamed = sqlite3_column_type(raw, 1) == SQLITE_NULL;
    Counted group{std::string(column_text(raw, 0)),
                  unnamed ? std::nullopt : std::optional<std::string>(column_text(raw, 1)),
                  std::string(column_text(raw, 2)), std::string(column_text(raw, 3))};
    group.count = sqlite3_column_int64(raw, 4);
    group.active = sqlite3_column_int64(raw, 5) > 0;
    group.stock = static_cast<double>(sqlite3_column_int64(raw, 6)) / 1e6;
    std::string key = group.platform + '\x1f' + (unnamed ? "\x01" : "\x02") + group.account.value_or("") + '\x1f' +
                      group.status + '\x1f' + group.currency;
    groups.emplace(std::move(key), std::move(group));
  }
  OfferListPass pass;
  std::map<std::pair<std::string, std::optional<std::string>>, std::vector<std::string>> labels;
  std::int64_t number = 0;
  for (auto& [unused, group] : groups) {
    auto [found, added] = labels.try_emplace({group.platform, group.account});
    if (added) found->second = TRY(offer_account_labels(connection, owner, group.platform, group.account));
    ++number;
    for (const auto& label : found->second) {
      pass.groups.push_back(OfferListGroup{number, group.platform, group.account.value_or(""), label, group.status,
                                           group.currency, true, group.count, group.active, group.stock,
                                           group.account.has_value()});
    }
  }
  auto condition = offer_list_filter_sql(owner, query, OfferListFilterScope::All);
  auto newest = TRY(list_prepare(
      connection,
      "SELECT id, updated_at FROM offers WHERE " + condition.sql + " ORDER BY updated_at DESC, id DESC LIMIT ?",
      kEvent));
  int index = 1;
  for (const auto& value : condition.values) TRY_STATUS(db_result(newest.bind_text(index++, value), kEvent));
  TRY_STATUS(db_result(newest.bind_i64(index, static_cast<std::int64_t>(keep)), kEvent));
  pass.newest = OfferListNewest(keep);
  while (TRY(db_result(newest.step(), kEvent)))
    pass.newest.offer(column_text(newest.raw(), 1), sqlite3_column_int64(newest.raw(), 0));
  return pass;
}

// Whether the trigram index is worth reading for `match`: it matches at
// most a sixteenth of the offers (of every owner); counting stops past that.
Result<bool> offer_search_narrows(sqlite3* connection, const std::string& match) {
  constexpr std::string_view kEvent = "offer.list_page.narrow";
  auto rows = TRY(list_prepare(connection, "SELECT COALESCE(SUM(n), 0) FROM offer_list_counts", kEvent));
  const std::int64_t bound = TRY(db_result(rows.step(), kEvent)) ? sqlite3_column_int64(rows.raw(), 0) / 16 : 0;
  auto found = TRY(list_prepare(connection,
                                "SELECT COUNT(*) FROM (SELECT rowid FROM offer_list_search WHERE offer_list_search "
                                "MATCH ?1 LIMIT ?2)",
                                kEvent));
  TRY_STATUS(db_result(found.bind_all(match, bound + 1), kEvent));
  if (!TRY(db_result(found.step(), kEvent))) return false;
  return sqlite3_column_int64(found.raw(), 0) <= bound;
}

// The owner's offers the search does not match, as groups beside the
// matched ones of `pass`: per group of the kept counts, those not among
// the matched (only their number is read: the account facets' totals).
Status offer_list_add_unmatched(sqlite3* connection, std::string_view owner, OfferListPass& pass) {
  constexpr std::string_view kEvent = "offer.list_page.pass";
  auto statement = TRY(list_prepare(connection,
                                    "SELECT source_platform, account_name, status, currency, n FROM offer_list_counts "
                                    "WHERE owner = ?1 AND n > 0",
                                    kEvent));
  TRY_STATUS(db_result(statement.bind_text(1, owner), kEvent));
  using Key = std::tuple<std::string, std::optional<std::string>, std::string, std::string>;
  std::map<Key, std::int64_t> matched;
  std::map<std::pair<std::string, std::optional<std::string>>, std::vector<std::string>> labels;
  std::set<std::int64_t> seen;
  std::int64_t number = 0;
  for (const auto& group : pass.groups) {
    number = std::max(number, group.group);
    if (!seen.insert(group.group).second) continue;  // a label row of a group already counted
    matched[Key{group.platform, group.account_present ? std::optional(group.account_key) : std::nullopt, group.status,
                group.currency}] += group.count;
  }
  sqlite3_stmt* raw = statement.raw();
  std::vector<OfferListGroup> unmatched;
  while (TRY(db_result(statement.step(), kEvent))) {
    const bool unnamed = sqlite3_column_type(raw, 1) == SQLITE_NULL;
    Key key{std::string(column_text(raw, 0)), unnamed ? std::nullopt : std::optional<std::string>(column_text(raw, 1)),
            std::string(column_text(raw, 2)), std::string(column_text(raw, 3))};
    auto found = matched.find(key);
    const std::int64_t count = sqlite3_column_int64(raw, 4) - (found == matched.end() ? 0 : found->second);
    if (count <= 0) continue;
    const auto& [platform, account, status, currency] = key;
    auto [known, added] = labels.try_emplace({platform, account});
    if (added) known->second = TRY(offer_account_labels(connection, owner, platform, account));
    ++number;
    for (const auto& label : known->second)
      unmatched.push_back(OfferListGroup{number, platform, account.value_or(""), label, status, currency, false, count,
                                         false, 0, account.has_value()});
  }
  pass.groups.insert(pass.groups.end(), unmatched.begin(), unmatched.end());
  return {};
}

// The pages up to this one hold this many offers.
std::size_t offer_list_keep(std::uint32_t page, std::uint32_t page_size) { return std::size_t{page} * page_size; }

// The page's offers, read by id; `newest` holds the matching ones newest
// first, up to the end of the page.
Result<std::vector<OfferRecord>> offer_list_page_rows(sqlite3* connection,
                                                      const std::vector<std::pair<std::string, std::int64_t>>& newest,
                                                      std::uint32_t page, std::uint32_t page_size) {
  const std::size_t offset = (std::size_t{page} - 1) * page_size;
  if (offset >= newest.size()) return std::vector<OfferRecord>{};
  const std::size_t end = std::min(newest.size(), offset + page_size);
  constexpr std::string_view kRead = "offer.list_page.read_row";
  auto statement = TRY(list_prepare(connection,
                                    "SELECT " + std::string(kOfferColumns) + " FROM offers WHERE id IN (" +
                                        sql_placeholders(end - offset) + ") ORDER BY updated_at DESC, id DESC",
                                    "offer.list_page.prepare"));
  for (std::size_t i = offset; i < end; ++i) {
    TRY_STATUS(
        db_result(statement.bind_i64(static_cast<int>(i - offset) + 1, newest[i].second), "offer.list_page.query"));
  }
  std::vector<OfferRecord> offers;
  while (TRY(db_result(statement.step(), kRead))) offers.push_back(TRY(offer_list_row_read(statement.row(), kRead)));
  return offers;
}

struct OfferListFigures {
  std::int64_t total = 0;
  std::vector<OfferFacet> platform_facets, account_facets;
  std::map<std::string, std::int64_t> status_counts;
  std::vector<OfferStockValue> stock_values;
};

OfferListFigures offer_list_figures(const std::vector<OfferListGroup>& groups, const OfferListQuery& query) {
  const std::string status = query.status ? std::string(offer_status_text(*query.status)) : std::string();
  auto status_ok = [&](const OfferListGroup& g) { return !query.status || g.status == status; };
  auto platform_ok = [&](const OfferListGroup& g) {
    return query.platforms.empty() || std::ranges::find(query.platforms, g.platform) != query.platforms.end();
  };
  auto account_ok = [&](const OfferListGroup& g) {
    return query.accounts.empty() || std::ranges::find(query.accounts, g.account_key) != query.accounts.end();
  };

  OfferListFigures figures;
  std::map<std::string, std::int64_t> platform_counts;
  std::map<std::string, double> stock;
  // Account facets: by key and label over every offer (a label row each),
  // and the filtered counts by key alone.
  struct Account {
    std::int64_t total = 0;
    std::vector<std::string> platforms;
  };
  std::map<std::pair<std::string, std::string>, Account> accounts;
  std::map<std::string, std::int64_t> account_counts;
  std::set<std::int64_t> seen;
  for (const auto& g : groups) {
    Account& account = accounts[{g.account_key, g.label}];
    account.total += g.count;
    if (!g.platform.empty() && std::ranges::find(account.platforms, g.platform) == account.platforms.end())
      account.platforms.push_back(g.platform);
    if (!g.matched) continue;
    const bool s = status_ok(g), p = platform_ok(g), a = account_ok(g);
    if (s && p) account_counts[g.account_key] += g.count;
    // The other figures count each group once, whatever its labels.
    if (!seen.insert(g.group).second) continue;
    if (s && p && a) figures.total += g.count;
    if (s && a) platform_counts[g.platform] += g.count;
    if (p && a) {
      figures.status_counts[g.status] += g.count;
      if (g.active) stock[g.currency] += g.stock;
    }
  }

  for (auto& [platform, count] : platform_counts)
    figures.platform_facets.push_back(OfferFacet{platform, std::nullopt, count, {}});
  std::ranges::stable_sort(figures.platform_facets, std::greater<>(), &OfferFacet::count);
  for (auto& [key_label, account] : accounts) {
    const auto& [key, label] = key_label;
    figures.account_facets.push_back(
        OfferFacet{key, label.empty() ? std::nullopt : std::optional(label), account.total, account.platforms});
  }
  // By the number of offers, then the label; the counts shown are the filtered ones.
  std::ranges::stable_sort(figures.account_facets, [](const OfferFacet& x, const OfferFacet& y) {
    if (x.count != y.count) return x.count > y.count;
    return x.label.value_or("") < y.label.value_or("");
  });
  for (auto& facet : figures.account_facets) {
    auto found = account_counts.find(facet.key);
    facet.count = found == account_counts.end() ? 0 : found->second;
  }
  for (auto& [currency, amount] : stock) figures.stock_values.push_back(OfferStockValue{currency, amount});
  return figures;
}

}  // namespace

OfferListCondition offer_list_filter_sql(std::string_view owner, const OfferListQuery& query,
                                         OfferListFilterScope scope) {
  std::vector<std::string> clauses{"owner = ?"};
  OfferListCondition condition;
  condition.values.emplace_back(owner);
  if (auto pattern = offer_search_pattern(query)) {
    clauses.emplace_back(kSearchClause);
    for (int i = 0; i < kSearchPlaceholders; ++i) condition.values.push_back(*pattern);
  }
  if (query.status && scope != OfferListFilterScope::WithoutStatus) {
    // As the list counts them: an offer of sync status ERROR is an ERROR one.
    clauses.emplace_back(*query.status == OfferStatus::Error ? "(status = ? OR sync_status = 'ERROR')"
                                                             : "status = ? AND sync_status <> 'ERROR'");
    condition.values.emplace_back(offer_status_text(*query.status));
  }
  if (!query.platforms.empty() && scope != OfferListFilterScope::WithoutPlatforms) {
    clauses.push_back("source_platform IN (" + sql_placeholders(query.platforms.size()) + ")");
    condition.values.insert(condition.values.end(), query.platforms.begin(), query.platforms.end());
  }
  if (!query.accounts.empty() && scope != OfferListFilterScope::WithoutAccounts) {
    std::vector<std::string> named;
    bool unnamed = false;
    for (const auto& account : query.accounts) {
      if (account.empty())
        unnamed = true;
      else
        named.push_back(account);
    }
    std::string clause = "(";
    if (!named.empty()) clause += "account_name IN (" + sql_placeholders(named.size()) + ")";
    if (unnamed) clause += std::string(named.empty() ? "" : " OR ") + "(account_name IS NULL OR account_name = '')";
    clauses.push_back(clause + ")");
    condition.values.insert(condition.values.end(), named.begin(), named.end());
  }
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (i) condition.sql += " AND ";
    condition.sql += clauses[i];
  }
  return condition;
}

std::uint32_t offer_list_page_number(std::optional<std::uint32_t> page) { return page && *page > 0 ? *page : 1; }

std::uint32_t offer_list_page_size(std::optional<std::uint32_t> page_size) {
  return page_size && (*page_size == 50 || *page_size == 100) ? *page_size : 20;
}

Result<OfferListPage> offer_list_page_load(sqlite3* connection, std::string_view owner, const OfferListQuery& query) {
  OfferListPage page;
  page.page = offer_list_page_number(query.page);
  page.page_size = offer_list_page_size(query.page_size);

  const std::size_t keep = offer_list_keep(page.page, page.page_size);
  const auto pattern = offer_search_pattern(query);
  std::optional<std::string> narrowed = pattern ? sql_trigram_query(*pattern) : std::nullopt;
  if (narrowed && !TRY(offer_search_narrows(connection, *narrowed))) narrowed.reset();
  OfferListPass pass;
  if (!pattern) {
    pass = TRY(offer_list_counted(connection, owner, query, keep));
  } else if (!narrowed) {
    pass = TRY(offer_list_pass(connection, owner, query, keep));
  } else {
    pass = TRY(offer_list_pass(connection, owner, query, keep, narrowed));
    TRY_STATUS(offer_list_add_unmatched(connection, owner, pass));
  }
  auto figures = offer_list_figures(pass.groups, query);
  page.offers = TRY(offer_list_page_rows(connection, pass.newest.take_sorted(), page.page, page.page_size));
  page.total = figures.total;
  page.platform_facets = std::move(figures.platform_facets);
  page.account_facets = std::move(figures.account_facets);
  page.status_counts = std::move(figures.status_counts);
  page.active_stock_values = std::move(figures.stock_values);
  return page;
}

void write_offer_list_page_json(const OfferListPage& page, json::ReplyWriter& out) {
  out.begin_object();
  out.key("offers");
  out.begin_array();
  for (const auto& offer : page.offers) write_offer_list_item_json(offer, out);
  out.end_array();
  json::json_entry_i64(out, "total", page.total);
  out.key("page");
  out.unsigned_integer(page.page);
  out.key("pageSize");
  out.unsigned_integer(page.page_size);
  json_entry_platforms("platformFacets", page.platform_facets, out);
  json_entry_platforms("accountFacets", page.account_facets, out);
  out.key("statusCounts");
  out.begin_object();
  for (const auto& [status, count] : page.status_counts) json::json_entry_i64(out, status, count);
  out.end_object();
  out.key("activeStockValues");
  out.begin_array();
  for (const auto& value : page.active_stock_values) {
    out.begin_object();
    json::json_map_entry_str(out, "currency", value.currency);
    out.key("amount");
    out.number(value.amount);  // null when not finite
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace kx::offers
