// stockcore/analytics/analytics.cpp
#include "stockcore/analytics/analytics.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "db/row.h"
#include "db/statement.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/import/unit_value.h"
#include "stockcore/settings/stock_settings.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

using nlohmann::json;

// Builds the two stock reports as JSON from SQLite: the overview adds up one row per active
// product in C++, while the movements report leaves its sums to SQL. Both take shipped orders off
// stock before they read, so sales booked by that step are already in the figures. For movements,
// one Filter supplies the condition and its bound values to the count and to the page query, so
// the total and the rows describe the same set. Summary, series and top sellers take just the
// owner and the period start. A failed statement ends the report with a text naming its stage.
constexpr std::string_view kOverview =
    "SELECT p.qty, p.min_qty, p.unit_value, "
    "COALESCE((SELECT SUM(l.qty) FROM stock_product_locations l WHERE l.owner = ?1 AND l.product_id = p.id), 0) "
    "FROM stock_products p WHERE p.owner = ?1 AND p.archived_at IS NULL";

// Rounds only for display: 12.5 becomes "12.50". The buffer size is passed on, so a longer text is
// cut instead of running past the end.
std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The highest quantity that still counts as low. A negative minimum gives 0, which switches the
// warning off because low also needs a quantity of at least 1; zero means the product has no
// minimum of its own and takes the owner's; a positive one is capped at kMaxLowThreshold.
std::int64_t effective_threshold(std::int64_t min_qty, std::int64_t global) {
  if (min_qty < 0) return 0;
  if (min_qty == 0) return global;
  return std::min<std::int64_t>(min_qty, kMaxLowThreshold);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required: tolower is undefined for negative values, which the
  // bytes of UTF-8 letters can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The normalised filter text: trimmed and lower-cased; none when empty.
std::optional<std::string> filter_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string lowered = ascii_lower(utf8_trim(*text));
  // Tested after trimming, so a filter of blanks alone means no filter instead of a search for
  // nothing.
  if (lowered.empty()) return std::nullopt;
  return lowered;
}

// A failed read and an SQL NULL both come out as JSON null, so a caller that must tell them apart
// checks the result first, as movement_rows does.
json text_or_null(const SqlResult<std::optional<std::string>>& text) {
  return text && text->has_value() ? json(**text) : json(nullptr);
}

// The period's movements, filtered: the conditions after "WHERE" on the
// journal `h` joined to its product `p`; ?1 owner, ?2 start, then the reason
// and the search pattern in that order when present.
struct Filter {
  std::string owner;
  std::string since;
  std::optional<std::string> reason;
  std::optional<std::string> pattern;

  // Builds only the text; the values go in through bind, which must number them in the same order.
  // With a reason and a pattern they are ?3 and ?4; with a pattern alone it is ?3. The condition
  // names `p` only when there is a pattern, which is what lets count_movements drop the join
  // otherwise.
  std::string where() const {
    std::string sql = "h.owner = ?1 AND h.created_at >= ?2";
    int next = 3;
    if (reason) sql += " AND h.reason = ?" + std::to_string(next++);
    if (pattern) {
      // One number serves both comparisons, so the pattern is bound once although it is tested
      // against name and SKU.
      const std::string index = std::to_string(next++);
      sql += " AND (LOWER(p.name) LIKE ?" + index + " OR LOWER(p.sku) LIKE ?" + index + ")";
    }
    return sql;
  }
  // The count of numbers where() uses, from 2 to 4. A query that adds its own parameters starts at
  // the next one: with a reason only this is 3, so the limit is ?4 and the offset ?5.
  int parameters() const { return 2 + (reason ? 1 : 0) + (pattern ? 1 : 0); }
  SqlStatus bind(Statement& statement) const {
    if (auto bound = statement.bind_all(owner, since); !bound) return bound;
    // Must follow the numbering of where(): a condition added there needs its value here and its
    // place in parameters(), or later values land on the wrong number.
    int next = 3;
    if (reason)
      if (auto bound = statement.bind_text(next++, *reason); !bound) return bound;
    if (pattern)
      if (auto bound = statement.bind_text(next++, *pattern); !bound) return bound;
    return {};
  }
};

// The number of matching movements; a statement that fails is the
// command's failure ("prepare count: {}", "query count: {}"), never 0.
StepResult<std::int64_t> count_movements(sqlite3* connection, const Filter& filter) {
  // The product is joined only when the search needs it: every journal row
  // has its product (deleted with it).
  const std::string sql = "SELECT COUNT(*) FROM stock_history h" +
                          std::string(filter.pattern ? " JOIN stock_products p ON p.id = h.product_id" : "") +
                          " WHERE " + filter.where();
  // Values are bound and never written into the text, so the SQL has just four forms, with or
  // without a reason and a pattern, and the cached statements stay few.
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return step_fail("prepare count: " + statement.error().message);
  if (auto bound = filter.bind(*statement); !bound) return step_fail("query count: " + bound.error().message);
  auto has_row = statement->step();
  if (!has_row) return step_fail("query count: " + has_row.error().message);
  if (!*has_row) return 0;
  auto count = row_get_i64(statement->row(), 0);
  if (!count) return step_fail("query count: " + count.error().message);
  return *count;
}

// Reads one page, newest first. The id breaks ties between movements with the same time; without
// it such rows could change places between two queries and show up on two pages or on none.
StepResult<json> movement_rows(sqlite3* connection, const Filter& filter, std::int64_t limit, std::int64_t offset) {
  const std::string sql =
      "SELECT h.id, h.product_id, p.name, p.sku, p.image_url, h.delta, h.reason, h.note, h.ref_id, h.created_at "
      "FROM stock_history h JOIN stock_products p ON p.id = h.product_id WHERE " +
      filter.where() + " ORDER BY h.created_at DESC, h.id DESC LIMIT ?" + std::to_string(filter.parameters() + 1) +
      " OFFSET ?" + std::to_string(filter.parameters() + 2);
  json rows = json::array();
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return step_fail("prepare movements: " + statement.error().message);
  // Each step runs only if the one before succeeded, so the first failure is kept and reported
  // once below.
  auto bound = filter.bind(*statement);
  if (bound) bound = statement->bind_i64(filter.parameters() + 1, limit);
  if (bound) bound = statement->bind_i64(filter.parameters() + 2, offset);
  if (!bound) return step_fail("query movements: " + bound.error().message);
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query movements: " + has_row.error().message);
    if (!*has_row) break;
    const Row row = statement->row();
    auto id = row_get_i64(row, 0);
    auto product = row_get_i64(row, 1);
    auto name = row_get_string(row, 2);
    auto sku = row_get_string(row, 3);
    auto image = row_get_opt_string(row, 4);
    auto delta = row_get_i64(row, 5);
    auto reason = row_get_string(row, 6);
    auto note = row_get_opt_string(row, 7);
    auto ref = row_get_opt_string(row, 8);
    auto created = row_get_string(row, 9);
    // Skips the row and goes on. The count does not read these columns, so the total still
    // includes such a row and a page can hold fewer rows than its size.
    if (!id || !product || !name || !sku || !image || !delta || !reason || !note || !ref || !created) continue;
    rows.push_back(json{{"id", *id},
                        {"productId", *product},
                        {"name", *name},
                        {"sku", *sku},
                        {"imageUrl", text_or_null(image)},
                        {"delta", *delta},
                        {"reason", *reason},
                        {"note", text_or_null(note)},
                        {"refId", text_or_null(ref)},
                        {"createdAt", *created}});
  }
  return rows;
}

// "received" and the series' "inbound": goods in of receipts, imports and returns.
constexpr std::string_view kInbound =
    "SUM(CASE WHEN h.reason IN ('receipt', 'import', 'return') AND h.delta > 0 THEN h.delta ELSE 0 END)";

// The period's four sums; a statement that fails is the command's failure
// ("prepare summary: {}", "query summary: {}"), never four zeros.
StepResult<json> summary(sqlite3* connection, std::string_view owner, const std::string& since) {
  // Sales are stored as negative deltas, so the sign is turned: deltas of -3 and -2 give 5 sold.
  // Adjustments and counts keep their sign and can be negative. SUM over no rows is NULL, which
  // COALESCE turns into 0, so an empty period reads as four zeros.
  const std::string sql =
      "SELECT COALESCE(SUM(CASE WHEN h.reason = 'sale' THEN -h.delta ELSE 0 END), 0), "
      "COALESCE(" +
      std::string(kInbound) +
      ", 0), "
      "COALESCE(SUM(CASE WHEN h.reason = 'adjust' THEN h.delta ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN h.reason = 'count' THEN h.delta ELSE 0 END), 0) "
      "FROM stock_history h WHERE h.owner = ?1 AND h.created_at >= ?2";
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return step_fail("prepare summary: " + statement.error().message);
  if (auto bound = statement->bind_all(owner, since); !bound)
    return step_fail("query summary: " + bound.error().message);
  auto has_row = statement->step();
  if (!has_row) return step_fail("query summary: " + has_row.error().message);
  // An aggregate without GROUP BY gives one row even when nothing matches, so a missing row is
  // treated as a failure and not as an empty period.
  if (!*has_row) return step_fail(std::string("query summary: query returned no rows"));
  const Row row = statement->row();
  std::int64_t sums[4] = {};
  // The column order of the query decides the meaning: sold, received, adjusted, counted. Changing
  // one means changing the reply below as well.
  for (int column = 0; column < 4; ++column) {
    auto sum = row_get_i64(row, column);
    if (!sum) return step_fail("query summary: " + sum.error().message);
    sums[column] = *sum;
  }
  return json{{"sold", sums[0]}, {"received", sums[1]}, {"adjusted", sums[2]}, {"counted", sums[3]}};
}

// Groups by the first ten characters of the timestamp, the date part of an RFC 3339 text. Days
// without movements are absent, so a chart has to fill the gaps itself, while a day with only
// adjustments appears with two zeros. Outbound takes only sale rows with a negative delta, whereas
// the summary's sold nets all sale rows, so the two can differ.
StepResult<json> series(sqlite3* connection, std::string_view owner, const std::string& since) {
  const std::string sql = "SELECT substr(h.created_at, 1, 10) AS day, " + std::string(kInbound) +
                          ", SUM(CASE WHEN h.reason = 'sale' AND h.delta < 0 THEN -h.delta ELSE 0 END) "
                          "FROM stock_history h WHERE h.owner = ?1 AND h.created_at >= ?2 GROUP BY day ORDER BY day";
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return step_fail("prepare series: " + statement.error().message);
  if (auto bound = statement->bind_all(owner, since); !bound)
    return step_fail("query series: " + bound.error().message);
  json days = json::array();
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query series: " + has_row.error().message);
    if (!*has_row) break;
    const Row row = statement->row();
    auto day = row_get_string(row, 0);
    auto inbound = row_get_i64(row, 1);
    auto outbound = row_get_i64(row, 2);
    if (!day || !inbound || !outbound) continue;
    days.push_back(json{{"date", *day}, {"inbound", *inbound}, {"outbound", *outbound}});
  }
  return days;
}

// Grouped by "+h.product_id" so that the planner takes the period from the
// journal's period index instead of walking the owner's whole journal in
// product order to save the grouping's sort.
StepResult<json> top_sellers(sqlite3* connection, std::string_view owner, const std::string& since) {
  // The name, SKU and quantity need no grouping of their own, since one product id fixes them. The
  // quantity is the product's present stock, not a figure of the period. Products with equal sales
  // come in no fixed order.
  constexpr std::string_view sql =
      "SELECT h.product_id, p.name, p.sku, SUM(-h.delta) AS sold, p.qty FROM stock_history h "
      "JOIN stock_products p ON p.id = h.product_id WHERE h.owner = ?1 AND h.created_at >= ?2 AND h.reason = 'sale' "
      "GROUP BY +h.product_id ORDER BY sold DESC LIMIT 8";
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return step_fail("prepare top: " + statement.error().message);
  if (auto bound = statement->bind_all(owner, since); !bound) return step_fail("query top: " + bound.error().message);
  json top = json::array();
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query top: " + has_row.error().message);
    if (!*has_row) break;
    const Row row = statement->row();
    auto product = row_get_i64(row, 0);
    auto name = row_get_string(row, 1);
    auto sku = row_get_string(row, 2);
    auto sold = row_get_i64(row, 3);
    auto qty = row_get_i64(row, 4);
    if (!product || !name || !sku || !sold || !qty) continue;
    top.push_back(json{{"productId", *product}, {"name", *name}, {"sku", *sku}, {"sold", *sold}, {"qty", *qty}});
  }
  return top;
}

}  // namespace

StepResult<json> stock_overview_json(sqlite3* connection, std::string_view owner, WallTime now) {
  // The run's result is not looked at: an order that could not be deducted stays pending for a
  // later run, and the overview is still given.
  stock_deduct_shipped_orders(connection, owner, now);
  // Must come before the query below, which reads the unit values this step may fill. Unlike the
  // deduction, its failure ends the overview.
  if (auto filled = stock_fill_unit_values_from_orders(connection, owner); !filled)
    return step_fail("fill overview: " + filled.error().text);
  const std::int64_t threshold = stock_read_low_threshold(connection, owner);
  auto statement = Statement::prepare_cached(connection, kOverview);
  if (!statement) return step_fail("prepare overview: " + statement.error().message);
  if (auto bound = statement->bind_all(owner); !bound) return step_fail("query overview: " + bound.error().message);
  // Summed unrounded and rounded once in the reply, so the cents lost per product do not add up.
  double value = 0;
  std::int64_t products = 0, units = 0, low = 0, out = 0, unplaced = 0;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query overview: " + has_row.error().message);
    if (!*has_row) break;
    const Row row = statement->row();
    auto qty = row_get_i64(row, 0);
    auto min_qty = row_get_i64(row, 1);
    auto unit = row_get_opt_string(row, 2);
    auto placed = row_get_i64(row, 3);
    if (!qty || !min_qty || !unit || !placed) continue;
    // Stock below zero counts as none: a quantity of -3 adds nothing to units or value, yet the
    // product is still counted in products and in out.
    const std::int64_t on_hand = std::max<std::int64_t>(*qty, 0);
    ++products;
    units += on_hand;
    // A product without a unit value, or with one that does not parse as a decimal, adds nothing
    // to the value but stays in the other counts.
    if (unit->has_value())
      if (auto amount = stock_read_decimal(**unit)) value += static_cast<double>(on_hand) * *amount;
    // Low and out exclude each other. With a minimum of 0 and an owner threshold of 5, a quantity
    // of 5 is low, 6 is neither, and 0 is only out.
    if (*qty >= 1 && *qty <= effective_threshold(*min_qty, threshold)) ++low;
    if (*qty <= 0) ++out;
    // Counts products, not pieces: 10 on hand with 7 placed adds 1.
    if (on_hand > *placed) ++unplaced;
  }
  return json{{"stockValue", two_decimals(value)},
              {"currency", "PLN"},
              {"products", products},
              {"units", units},
              {"low", low},
              {"out", out},
              {"unplaced", unplaced},
              {"lowThreshold", threshold}};
}

StepResult<json> stock_movements_json(sqlite3* connection, std::string_view owner, const MovementsQuery& query,
                                      WallTime now) {
  // The clamp also keeps the multiplication by 86400 below small: 0 becomes 1 day and 1000 becomes
  // 365.
  const std::int64_t days = std::clamp<std::int64_t>(query.days.value_or(30), 1, 365);
  Filter filter;
  filter.owner = std::string(owner);
  // The start is an exact moment and not midnight, so the first day of the series is usually
  // partial. SQL compares it as text, which follows time order only while stored stamps share this
  // format.
  filter.since = format_rfc3339_utc(now - std::chrono::seconds(days * 86400));
  filter.reason = filter_text(query.reason);
  // Compared after trimming and lower-casing, so " All " also lifts the reason filter.
  if (filter.reason == "all") filter.reason.reset();
  // The percent signs make it a match anywhere in the text: " AB-1 " becomes "%ab-1%".
  if (auto search = filter_text(query.search)) filter.pattern = "%" + *search + "%";

  // Runs before the count, because it can add sale rows to the journal that the total, the page
  // and the sums must all see.
  stock_deduct_shipped_orders(connection, owner, now);
  auto counted = count_movements(connection, filter);
  if (!counted) return step_fail(counted.error());
  const std::int64_t total = *counted;
  const std::int64_t page_size = std::clamp<std::int64_t>(query.page_size.value_or(20), 1, 200);
  // Rounds up: 41 movements at 20 a page give 60 / 20 = 3 pages. An empty result still has one
  // page, which keeps the clamp's range below valid.
  const std::int64_t pages = std::max<std::int64_t>(1, (total + page_size - 1) / page_size);
  // A page past the end shows the last one: with 3 pages, page 9 becomes 3 and the offset is 40.
  // The lower bound keeps the offset from going negative.
  const std::int64_t page = std::clamp<std::int64_t>(query.page.value_or(1), 1, pages);
  auto rows = movement_rows(connection, filter, page_size, (page - 1) * page_size);
  if (!rows) return step_fail(rows.error());
  auto totals = summary(connection, owner, filter.since);
  if (!totals) return step_fail(totals.error());
  auto per_day = series(connection, owner, filter.since);
  if (!per_day) return step_fail(per_day.error());
  auto top = top_sellers(connection, owner, filter.since);
  if (!top) return step_fail(top.error());
  // Days, page and page size are the values actually used after clamping, so the interface can
  // correct what it asked for.
  return json{{"days", days},          {"rows", std::move(*rows)},      {"total", total},     {"page", page},
              {"pageSize", page_size}, {"summary", std::move(*totals)}, {"series", *per_day}, {"topSellers", *top}};
}

}  // namespace kx::stockcore
