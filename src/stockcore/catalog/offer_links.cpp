// stockcore/catalog/offer_links.cpp
#include "stockcore/catalog/offer_links.h"

#include "db/statement.h"

namespace kx::stockcore {
namespace {

// A NULL account is turned into an empty text here, because text_at would otherwise reject the
// whole row.
constexpr std::string_view kSelect =
    "SELECT marketplace, COALESCE(account, ''), offer_id FROM stock_product_offers "
    "WHERE owner = ?1 AND product_id = ?2";

// The step name shows where the read broke: a failed bind reads "stock.offer_links.bind: " and
// then SQLite's message.
StepError step_error_of(std::string_view step, const SqliteError& error) {
  return StepError::failed("stock.offer_links." + std::string(step) + ": " + error.message);
}

// The column's bytes when it holds a text; false for any other storage class.
bool text_at(const Row& row, int column, std::string& out) {
  // The type is asked before the text is fetched, since fetching may convert the value and leave
  // its reported type undefined.
  if (sqlite3_column_type(row.raw(), column) != SQLITE_TEXT) return false;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.raw(), column));
  // The length comes from SQLite, so a zero byte inside the text does not cut it short.
  out.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row.raw(), column)));
  return true;
}

}  // namespace

StepResult<std::vector<StockOfferLink>> stock_list_product_offer_links(sqlite3* connection, std::string_view owner,
                                                                       std::int64_t product_id) {
  auto statement = Statement::prepare(connection, kSelect);
  if (!statement) return step_fail(step_error_of("prepare", statement.error()));
  // A view without bytes would bind NULL; an empty owner is still a text.
  std::string_view owner_text = owner.data() ? owner : std::string_view("");
  if (auto bound = statement->bind_all(owner_text, product_id); !bound)
    return step_fail(step_error_of("bind", bound.error()));
  std::vector<StockOfferLink> links;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail(step_error_of("query", has_row.error()));
    // The list leaves the loop only once SQLite reports the end of the rows; an error before that
    // drops what was gathered.
    if (!*has_row) return links;
    StockOfferLink link;
    Row row = statement->row();
    // The link is new for each row, so a half-filled one is simply discarded.
    if (text_at(row, 0, link.marketplace) && text_at(row, 1, link.account) && text_at(row, 2, link.offer_id))
      links.push_back(std::move(link));
  }
}

}  // namespace kx::stockcore
