// domain/offers/offer_list_page.cpp
#include "domain/offers/offer_list_page.h"

#include <array>
#include <utility>

#include "db/readers.h"
#include "db/row.h"
#include "db/sql_text.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_readers.h"
#include "domain/offers/offer_repository.h"
#include "domain/offers/offer_replies.h"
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

Status list_bind_texts(Statement& statement, const std::vector<std::string>& values, std::string_view event) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    TRY_STATUS(db_result(statement.bind_text(static_cast<int>(i) + 1, values[i]), event));
  }
  return {};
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

Result<std::int64_t> count_offers(sqlite3* connection, const OfferListCondition& condition) {
  constexpr std::string_view kEvent = "offer.list_page.count";
  auto statement = TRY(list_prepare(connection, "SELECT COUNT(*) FROM offers WHERE " + condition.sql, kEvent));
  TRY_STATUS(list_bind_texts(statement, condition.values, kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) {
    return fail(AppError::database(kEvent, "the count gave no row"));
  }
  return db_result(row_get_i64(statement.row(), 0), kEvent);
}

Result<std::vector<OfferRecord>> page_offers(sqlite3* connection, const OfferListCondition& condition,
                                             std::uint32_t page, std::uint32_t page_size) {
  constexpr std::string_view kRead = "offer.list_page.read_row";
  auto statement = TRY(list_prepare(connection,
                               "SELECT " + std::string(kOfferColumns) + " FROM offers WHERE " + condition.sql +
                                   " ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?",
                               "offer.list_page.prepare"));
  TRY_STATUS(list_bind_texts(statement, condition.values, "offer.list_page.query"));
  const int next = static_cast<int>(condition.values.size()) + 1;
  TRY_STATUS(db_result(statement.bind_i64(next, page_size), "offer.list_page.query"));
  TRY_STATUS(db_result(statement.bind_i64(next + 1, (std::int64_t{page} - 1) * page_size), "offer.list_page.query"));
  std::vector<OfferRecord> offers;
  while (TRY(db_result(statement.step(), kRead))) offers.push_back(TRY(offer_list_row_read(statement.row(), kRead)));
  return offers;
}

Result<std::vector<OfferFacet>> offer_platform_facets_collect(Statement& statement, std::string_view event) {
  auto rows = TRY(db_read_offer_platform_facets(statement, event));
  std::vector<OfferFacet> facets;
  facets.reserve(rows.size());
  for (auto& row : rows) facets.push_back(OfferFacet{std::move(row.source_platform), std::nullopt, row.count, {}});
  return facets;
}

Result<std::vector<OfferFacet>> offer_account_facets_query(sqlite3* connection, const std::string& condition,
                                                           const std::vector<std::string>& values) {
  auto statement = TRY(list_prepare(
      connection,
      "SELECT COALESCE(o.account_name, '') AS account_key, "
      "COALESCE(NULLIF(i.display_name, ''), COALESCE(o.account_name, '')) AS account_label, COUNT(*), "
      "GROUP_CONCAT(DISTINCT o.source_platform) FROM (SELECT * FROM offers WHERE " +
          condition +
          ") o LEFT JOIN integrations i ON i.owner = o.owner AND i.platform = o.source_platform AND "
          "(i.login = o.account_name OR i.display_name = o.account_name OR i.integration_id = o.account_name) "
          "GROUP BY COALESCE(o.account_name, ''), COALESCE(NULLIF(i.display_name, ''), COALESCE(o.account_name, '')) "
          "ORDER BY COUNT(*) DESC, account_label",
      "offer.list_page.account_facets.prepare"));
  TRY_STATUS(list_bind_texts(statement, values, "offer.list_page.account_facets.query"));
  auto rows = TRY(db_read_offer_account_facets(statement, "offer.list_page.account_facets.read"));
  std::vector<OfferFacet> facets;
  facets.reserve(rows.size());
  for (auto& row : rows) {
    facets.push_back(OfferFacet{std::move(row.account_key), std::move(row.account_label), row.count,
                                std::move(row.platforms)});
  }
  return facets;
}

// Every account of the owner, in its order, with the filtered counts. One
// account name labelled differently on two platforms gives two facets of one
// key; choosing either chip filters by the key, so both show the key's whole
// count (the sum of its groups, not whichever group came last).
std::vector<OfferFacet> offer_account_facets_recount(std::vector<OfferFacet> all_accounts,
                                                     const std::vector<OfferFacet>& filtered) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& facet : filtered) counts[facet.key] += facet.count;
  for (auto& facet : all_accounts) {
    auto found = counts.find(facet.key);
    facet.count = found == counts.end() ? 0 : found->second;
  }
  return all_accounts;
}

Result<std::map<std::string, std::int64_t>> offer_status_counts_query(sqlite3* connection, const std::string& condition,
                                                                      const std::vector<std::string>& values) {
  constexpr std::string_view kRead = "offer.list_page.status_counts.read";
  auto statement = TRY(list_prepare(connection, "SELECT status, COUNT(*) FROM offers WHERE " + condition + " GROUP BY status",
                               "offer.list_page.status_counts.prepare"));
  TRY_STATUS(list_bind_texts(statement, values, "offer.list_page.status_counts.query"));
  auto rows = TRY(db_result(db_read_rows(statement,
                                         [](const Row& row) -> SqlResult<std::pair<std::string, std::int64_t>> {
                                           return std::pair{TRY(row_get_string(row, 0)), TRY(row_get_i64(row, 1))};
                                         }),
                            kRead));
  return std::map<std::string, std::int64_t>(rows.begin(), rows.end());
}

Result<std::vector<OfferStockValue>> offer_stock_values_query(sqlite3* connection, const std::string& condition,
                                                              const std::vector<std::string>& values) {
  auto statement = TRY(list_prepare(connection,
                               "SELECT currency, COALESCE(SUM(price_amount * available_quantity), 0) FROM offers WHERE " +
                                   condition + " AND status = 'ACTIVE' GROUP BY currency ORDER BY currency",
                               "offer.list_page.stock_values.prepare"));
  TRY_STATUS(list_bind_texts(statement, values, "offer.list_page.stock_values.query"));
  auto rows = TRY(db_read_offer_stock_values(statement, "offer.list_page.stock_values.read"));
  std::vector<OfferStockValue> stock;
  stock.reserve(rows.size());
  for (auto& row : rows) stock.push_back(OfferStockValue{std::move(row.currency), row.value});
  return stock;
}

}  // namespace

OfferListCondition offer_list_filter_sql(std::string_view owner, const OfferListQuery& query,
                                         OfferListFilterScope scope) {
  std::vector<std::string> clauses{"owner = ?"};
  OfferListCondition condition;
  condition.values.emplace_back(owner);
  if (query.search) {
    std::string_view search = utf8_trim(*query.search);
    if (!search.empty()) {
      // The columns are folded by the database's LOWER (ASCII letters only).
      std::string pattern = sql_like_contains(utf8_to_lower(search));
      clauses.emplace_back(
          "(LOWER(title) LIKE ? OR LOWER(sku) LIKE ? OR LOWER(COALESCE(ean, '')) LIKE ? OR "
          "LOWER(COALESCE(brand, '')) LIKE ?)");
      for (int i = 0; i < 4; ++i) condition.values.push_back(pattern);
    }
  }
  if (query.status && scope != OfferListFilterScope::WithoutStatus) {
    clauses.emplace_back("status = ?");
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
      if (account.empty()) unnamed = true;
      else named.push_back(account);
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

std::uint32_t offer_list_page_number(std::optional<std::uint32_t> page) {
  return page && *page > 0 ? *page : 1;
}

std::uint32_t offer_list_page_size(std::optional<std::uint32_t> page_size) {
  return page_size && (*page_size == 50 || *page_size == 100) ? *page_size : 20;
}

Result<OfferListPage> offer_list_page_load(sqlite3* connection, std::string_view owner, const OfferListQuery& query) {
  OfferListPage page;
  page.page = offer_list_page_number(query.page);
  page.page_size = offer_list_page_size(query.page_size);

  const auto all = offer_list_filter_sql(owner, query, OfferListFilterScope::All);
  page.total = TRY(count_offers(connection, all));
  page.offers = TRY(page_offers(connection, all, page.page, page.page_size));

  {
    constexpr std::string_view kEvent = "offer.list_page.platform_facets";
    const auto without = offer_list_filter_sql(owner, query, OfferListFilterScope::WithoutPlatforms);
    auto statement = TRY(list_prepare(connection,
                                 "SELECT source_platform, COUNT(*) FROM offers WHERE " + without.sql +
                                     " GROUP BY source_platform ORDER BY COUNT(*) DESC, source_platform",
                                 kEvent));
    TRY_STATUS(list_bind_texts(statement, without.values, kEvent));
    page.platform_facets = TRY(offer_platform_facets_collect(statement, kEvent));
  }

  auto every_account = TRY(offer_account_facets_query(connection, "owner = ?", {std::string(owner)}));
  const auto without_accounts = offer_list_filter_sql(owner, query, OfferListFilterScope::WithoutAccounts);
  auto filtered_accounts = TRY(offer_account_facets_query(connection, without_accounts.sql, without_accounts.values));
  page.account_facets = offer_account_facets_recount(std::move(every_account), filtered_accounts);

  const auto without_status = offer_list_filter_sql(owner, query, OfferListFilterScope::WithoutStatus);
  page.status_counts = TRY(offer_status_counts_query(connection, without_status.sql, without_status.values));
  page.active_stock_values = TRY(offer_stock_values_query(connection, without_status.sql, without_status.values));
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
