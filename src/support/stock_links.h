// support/stock_links.h
//
// The marketplace offers linked to one stock product, read straight from the
// held connection (the caller holds the Database lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kx {

struct StockOfferLink {
  std::string marketplace;  // "allegro", "erli", ...
  std::string account;      // empty when the link names none
  std::string offer_id;
  bool operator==(const StockOfferLink&) const = default;
};

// The owner's stock_product_offers rows of the product, in the order the
// query gives them. Never fails: a statement that cannot be prepared or bound
// gives an empty list, a row that cannot be read is skipped, and reading ends
// at the first failed step.
std::vector<StockOfferLink> stock_list_product_offer_links(sqlite3* connection, std::string_view owner,
                                                           std::int64_t product_id);

}  // namespace kx
