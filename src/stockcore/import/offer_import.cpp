// stockcore/import/offer_import.cpp
#include "stockcore/import/offer_import.h"

#include "db/row.h"
#include "db/statement.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/catalog/stock_texts.h"
#include "stockcore/import/unit_value.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

using nlohmann::json;

// Lines of the owner's orders with an offer id that no link of the owner
// names for the order's platform (whatever the link's account).
constexpr std::string_view kCandidateLines =
    "FROM order_items oi JOIN orders o ON o.id = oi.order_db_id "
    "WHERE o.owner = ?1 AND oi.external_offer_id IS NOT NULL AND oi.external_offer_id <> '' "
    "AND NOT EXISTS (SELECT 1 FROM stock_product_offers l WHERE l.owner = ?1 AND l.marketplace = o.marketplace "
    "AND l.offer_id = oi.external_offer_id) "
    "GROUP BY oi.external_offer_id, o.marketplace";

// Builds the candidate query on the first call and keeps it for the life of the program. It shares
// kCandidateLines with count_sql(), so the list and the count cover the same groups; a changed
// condition belongs in that constant. MAX picks one value per column, so the name, image and
// account of a row may come from different order lines. The price comes from the latest line by a
// sub-select, which compares the marketplace with IS so that NULL matches NULL.
const std::string& candidates_sql() {
  static const std::string sql =
      "SELECT oi.external_offer_id, MAX(oi.product_name), MAX(oi.image_url), o.marketplace, MAX(o.account_name), "
      "COUNT(DISTINCT o.id), SUM(oi.quantity), "
      "(SELECT li.price FROM order_items li JOIN orders lo ON lo.id = li.order_db_id WHERE lo.owner = ?1 "
      "AND lo.marketplace IS o.marketplace AND li.external_offer_id = oi.external_offer_id "
      "ORDER BY li.bought_at DESC LIMIT 1) " +
      std::string(kCandidateLines) + " ORDER BY COUNT(DISTINCT o.id) DESC, SUM(oi.quantity) DESC";
  return sql;
}

const std::string& count_sql() {
  // The grouped query sits in a sub-select because COUNT(*) beside the GROUP BY would give one
  // number per group. With three groups this gives a single row holding 3.
  static const std::string sql = "SELECT COUNT(*) FROM (SELECT 1 " + std::string(kCandidateLines) + ")";
  return sql;
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<json> candidate_row(const Row& row) {
  // The indexes follow the column order of candidates_sql(), so the two must change together.
  auto offer_id = row_get_string(row, 0);
  auto name = row_get_opt_string(row, 1);
  auto image = row_get_opt_string(row, 2);
  auto marketplace = row_get_opt_string(row, 3);
  auto account = row_get_opt_string(row, 4);
  auto orders = row_get_i64(row, 5);
  auto total = row_get_opt_i64(row, 6);
  auto price = row_get_opt_string(row, 7);
  // For the optional columns this tests whether the read worked, not whether the value is NULL. A
  // NULL name passes and becomes a JSON null below.
  if (!offer_id || !name || !image || !marketplace || !account || !orders || !total || !price) return std::nullopt;
  return json{{"offerId", *offer_id},
              {"name", text_or_null(*name)},
              {"imageUrl", text_or_null(*image)},
              {"marketplace", text_or_null(*marketplace)},
              {"account", text_or_null(*account)},
              {"ordersCount", *orders},
              {"totalQty", total->has_value() ? json(**total) : json(nullptr)},
              {"unitValue", text_or_null(stock_normalize_unit_value(*price))},
              {"qty", 0}};
}

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The view borrows the item's string, so it must not outlive the item.
  return std::string_view(*text);
}

// The texts of one chosen offer within the register's bounds.
std::expected<void, StockRefusal> import_item_texts_check(const ImportItem& item) {
  TRY_STATUS(stock_text_check("Identyfikator oferty", item.offer_id, kStockCodeBytes));
  // Pointers are held here so that the optional texts are not copied just to be measured.
  const std::pair<std::string_view, const std::optional<std::string>*> codes[] = {
      {"SKU", &item.sku}, {"EAN", &item.ean}, {"Konto", &item.account}};
  for (const auto& [label, text] : codes) TRY_STATUS(stock_text_check(label, *text, kStockCodeBytes));
  TRY_STATUS(stock_text_check("Platforma", item.marketplace, kStockShortBytes));
  TRY_STATUS(stock_text_check("Nazwa", item.name, kStockNameBytes));
  TRY_STATUS(stock_text_check("Zdjęcie", item.image_url, kStockUrlBytes));
  TRY_STATUS(stock_text_check("Wartość jednostkowa", item.unit_value, kStockShortBytes));
  return {};
}

}  // namespace

StepResult<json> stock_import_candidates_json(sqlite3* connection, std::string_view owner) {
  auto statement = Statement::prepare_cached(connection, candidates_sql());
  if (!statement) return step_fail("prepare candidates: " + statement.error().message);
  // One bound value is enough, since the owner is ?1 wherever the query names it.
  if (auto bound = statement->bind_all(owner); !bound) return step_fail("query candidates: " + bound.error().message);
  json rows = json::array();
  while (true) {
    auto has_row = statement->step();
    // A failure in the middle of the read drops the rows gathered so far, so a partial list is not
    // mistaken for the whole one.
    if (!has_row) return step_fail("query candidates: " + has_row.error().message);
    if (!*has_row) break;
    if (auto row = candidate_row(statement->row())) rows.push_back(std::move(*row));
  }
  return rows;
}

StepResult<std::int64_t> stock_import_candidates_count(sqlite3* connection, std::string_view owner) {
  auto statement = Statement::prepare_cached(connection, count_sql());
  if (!statement) return step_fail("count candidates: " + statement.error().message);
  if (auto bound = statement->bind_all(owner); !bound) return step_fail("count candidates: " + bound.error().message);
  auto has_row = statement->step();
  if (!has_row) return step_fail("count candidates: " + has_row.error().message);
  // COUNT(*) yields one row even for an empty set, so having no row is a failure and not a count
  // of 0.
  if (!*has_row) return step_fail(std::string("count candidates: query returned no rows"));
  auto count = row_get_i64(statement->row(), 0);
  if (!count) return step_fail("count candidates: " + count.error().message);
  return *count;
}

StockResult<ImportOutcome> stock_import_offers(sqlite3* connection, std::string_view owner,
                                               const std::vector<ImportItem>& items, WallTime now_time) {
  // Formatted once, so the products and links written by one import carry the same stamp.
  const std::string now = format_rfc3339_utc(now_time);
  // An offer with a text over its bound refuses the whole import before
  // anything is written; the offer is named when its id fits.
  for (const auto& item : items)
    if (auto checked = import_item_texts_check(item); !checked) {
      if (text_over(item.offer_id, kStockCodeBytes)) return stock_refuse(checked.error());
      return stock_refuse(std::move(checked).error().for_offer(item.offer_id));
    }
  // Sales of orders shipped before this import are taken off the products
  // they concern first; the stamp at the end would otherwise drop them.
  stock_deduct_shipped_orders(connection, owner, now_time);

  // Every return before the commit leaves by destroying this object, which undoes the products,
  // links and journal entries written so far. A new step that can fail may therefore simply return
  // its failure.
  auto transaction = Transaction::begin(connection);
  if (!transaction) return step_fail("tx: " + transaction.error().message);
  ImportOutcome outcome;
  for (const auto& item : items) {
    // An offer without a usable id or platform is passed over silently. It is not counted, so
    // `mapped` can be smaller than the number of items.
    if (blank(item.offer_id) || blank(item.marketplace)) continue;
    // The offer's stock becomes the link's channel quantity (negative ones
    // too) and a new product's quantity: beyond the bound, the import is
    // refused and nothing of it is written.
    if (item.qty)
      if (auto checked = stock_qty_check(*item.qty); !checked)
        return stock_refuse(std::move(checked).error().for_offer(item.offer_id));
    // No value comes out of a price that is unreadable or not above zero; a matched product then
    // keeps its value and a new one stores NULL.
    const auto unit = stock_normalize_unit_value(item.unit_value);
    // This reads on the connection that holds the transaction, so products inserted for earlier
    // items of the same list are already visible to it.
    const std::optional<std::int64_t> matched = stock_product_match_offer(
        connection, owner, item.marketplace, optional_view(item.sku), item.offer_id, optional_view(item.ean));
    std::int64_t product_id = 0;
    if (matched) {
      product_id = *matched;
      if (unit) {
        // Fills in a missing value and leaves a real one alone: a stored '0.00' becomes the
        // offer's "19.99", while a stored '15.00' stays. No changed row is therefore a normal
        // result. The product's quantity is not touched here; the offer's stock goes to the link.
        auto valued = db_execute_cached(connection,
                                        "UPDATE stock_products SET unit_value = ?3 WHERE id = ?1 AND owner = ?2 AND "
                                        "(unit_value IS NULL OR unit_value IN ('', '0', '0.00', '0,00'))",
                                        product_id, owner, *unit);
        if (!valued) return step_fail("update product: " + valued.error().message);
      }
    } else {
      const std::string_view trimmed_sku = item.sku ? utf8_trim(*item.sku) : std::string_view();
      // The SKU must not be blank, as it identifies the product for its owner. " A-1 " is stored
      // as "A-1", and a missing or blank SKU is replaced by the offer id.
      const std::string sku = trimmed_sku.empty() ? item.offer_id : std::string(trimmed_sku);
      const std::string name = item.name && !blank(*item.name) ? *item.name : sku;
      // A product cannot start below zero although the link may: an offer with -3 creates a
      // product with 0 units and a channel quantity of -3.
      const std::int64_t initial = item.qty && *item.qty > 0 ? *item.qty : 0;
      // The same number fills qty and last_pushed_qty, so the new product starts with both equal.
      // An existing owner and SKU pair inserts nothing, which the change count below reveals.
      auto inserted = db_execute_cached(
          connection,
          "INSERT INTO stock_products (owner, sku, ean, name, image_url, unit_value, currency, qty, min_qty, "
          "last_pushed_qty, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'PLN', ?7, 0, ?7, ?8) "
          "ON CONFLICT(owner, sku) DO NOTHING",
          owner, sku, item.ean, name, item.image_url, unit, initial, now);
      if (!inserted) return step_fail("insert product: " + inserted.error().message);
      // The id is looked up by SKU because the insert may have been skipped, and SQLite's last
      // inserted row id would then belong to some other row.
      auto id = db_query_i64(connection, "SELECT id FROM stock_products WHERE owner = ?1 AND sku = ?2", owner, sku);
      if (!id) continue;
      product_id = *id;
      // A product of that SKU that matching passed over (an archived one)
      // is linked as it stands: nothing was created and no stock came in.
      if (*inserted > 0) {
        ++outcome.created;
        // The journal records units coming in, so a product created with 0 gets no entry.
        if (initial > 0)
          if (auto journal = stock_history_insert(connection, owner, product_id, initial, kReasonImport,
                                                  "stan z oferty", std::nullopt, now_time);
              !journal)
            return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
      }
    }
    // An offer is linked once per owner and platform, and importing it again refreshes that link.
    // The update leaves product_id out, so an existing link stays with its product. COALESCE keeps
    // the known account and quantity when the item brings none, while the sync time moves on
    // regardless.
    auto linked = db_execute_cached(
        connection,
        "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account, channel_qty, "
        "channel_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(owner, marketplace, offer_id) DO UPDATE SET "
        "account = COALESCE(excluded.account, stock_product_offers.account), "
        "channel_qty = COALESCE(excluded.channel_qty, stock_product_offers.channel_qty), "
        "channel_synced_at = excluded.channel_synced_at",
        owner, product_id, item.marketplace, item.offer_id, item.account, item.qty, now);
    if (!linked) return step_fail("insert mapping: " + linked.error().message);
    // Refreshed links count as well as new ones.
    ++outcome.mapped;
  }
  // Stamped in the same transaction as the imported quantities, so that neither can be stored
  // without the other.
  if (auto marked = stock_mark_shipped_orders_deducted(connection, owner, now_time); !marked)
    return step_fail("stamp orders: " + marked.error().message);
  if (auto committed = transaction->commit(); !committed) return step_fail("commit: " + committed.error().message);
  return outcome;
}

}  // namespace kx::stockcore
