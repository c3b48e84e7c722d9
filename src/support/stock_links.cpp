#include "support/stock_links.h"

#include <sqlite3.h>

#include <memory>

namespace kx {

std::vector<StockOfferLink> stock_list_product_offer_links(sqlite3* connection, std::string_view owner,
                                                           std::int64_t product_id) {
  static constexpr const char* kSql =
      "SELECT marketplace, COALESCE(account, ''), offer_id FROM stock_product_offers "
      "WHERE owner = ?1 AND product_id = ?2";
  std::vector<StockOfferLink> links;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, kSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return links;
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
  // A null pointer would bind NULL; an empty owner is still a text.
  const char* owner_bytes = owner.data() ? owner.data() : "";
  if (sqlite3_bind_text(raw, 1, owner_bytes, static_cast<int>(owner.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(raw, 2, product_id) != SQLITE_OK)
    return links;
  // A column holds a text when it is one; a row with any other value there
  // (NULL, a number, a blob) is skipped, as a typed reader would refuse it.
  auto text_at = [&](int column, std::string& out) {
    if (sqlite3_column_type(raw, column) != SQLITE_TEXT) return false;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    out.assign(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(raw, column)));
    return true;
  };
  while (sqlite3_step(raw) == SQLITE_ROW) {
    StockOfferLink link;
    if (text_at(0, link.marketplace) && text_at(1, link.account) && text_at(2, link.offer_id))
      links.push_back(std::move(link));
  }
  return links;
}

}  // namespace kx
