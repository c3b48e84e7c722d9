// stockcore/catalog/offer_links.h
//
// The marketplace offers linked to one stock product (the
// `stock_product_offers` table), read on a connection the caller holds (the
// caller holds the Database lock). Stock makes no AppError: a failure comes
// back as a StepError for the stock step to carry up. A failed read is a
// failure, never an empty list: a push that read no links must not be taken
// for a push that had nothing to send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/step_error.h"

struct sqlite3;

namespace kx::stockcore {

struct StockOfferLink {
  std::string marketplace;  // "allegro", "erli", ...
  std::string account;      // empty when the link names none
  std::string offer_id;
  bool operator==(const StockOfferLink&) const = default;
};

// The owner's stock_product_offers rows of the product, in the order the
// query gives them. A row whose marketplace, account or offer id is stored as
// anything but a text (a number, a blob; a NULL account reads as "") is
// skipped, as a typed reader would refuse it; its bytes are kept as stored.
// A statement that cannot be prepared, bound or stepped fails the whole read
// (kind Failed, text "stock.offer_links.<step>: <SQLite message>") and no
// partial list is returned.
[[nodiscard]] StepResult<std::vector<StockOfferLink>> stock_list_product_offer_links(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::int64_t product_id);

}  // namespace kx::stockcore
