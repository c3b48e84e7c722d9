// domain/offers/offer_list_page.h
//
// The offers view's page: the owner's offers page by page with a free-text
// search and filters by status, platform and account, and beside them the
// numbers behind the filter chips. Each figure applies every filter except
// its own, so choosing a platform never empties the other platforms' chips:
//
//   figure                    search  status  platforms  accounts
//   total, offers               x       x        x          x
//   platformFacets              x       x                   x
//   accountFacets (counts)      x       x        x
//   statusCounts, stock         x                x          x
//
// The account facets list every account that holds offers of the owner (in
// the order of their numbers of offers), with the counts under the filters;
// an account with no match shows 0. Without a search the figures come from
// the counts the register keeps per group as offers are written
// (offer_list_counts) and the page's offers from the owner's index of
// change times, up to the end of the page. With one, the offers that a
// trigram index of the searched texts finds are read (when it finds few:
// else one pass over all the owner's offers, the search evaluated once per
// offer), the search's LIKE deciding, the figures summed from their
// groups and the offers it leaves out counted from the kept counts; then
// one read of the page's rows by id. The statements
// are prepared once per shape and kept cached, and the caller holds the
// lock across them so one page reflects one state.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/offers/offer_arguments.h"
#include "domain/offers/offer_records.h"
#include "support/app_error.h"
#include "support/json/reply_writer.h"

namespace kx::offers {

struct OfferStockValue {
  std::string currency;
  double amount = 0;  // sum of price times available quantity of the active offers
  bool operator==(const OfferStockValue&) const = default;
};

struct OfferListPage {
  std::vector<OfferRecord> offers;
  std::int64_t total = 0;
  std::uint32_t page = 1, page_size = 20;
  std::vector<OfferFacet> platform_facets, account_facets;
  std::map<std::string, std::int64_t> status_counts;  // by the stored status text
  std::vector<OfferStockValue> active_stock_values;   // by currency, ascending
};

// Which filters a statement applies; the owner and the search always do.
enum class OfferListFilterScope { All, WithoutStatus, WithoutPlatforms, WithoutAccounts };

// A condition (clauses joined by " AND ") and the texts bound to its "?"
// placeholders, in order.
struct OfferListCondition {
  std::string sql;
  std::vector<std::string> values;
};
OfferListCondition offer_list_filter_sql(std::string_view owner, const OfferListQuery& query,
                                         OfferListFilterScope scope);

// Page 0 or absent: 1. Size 50 or 100 stays; anything else (absent too): 20.
std::uint32_t offer_list_page_number(std::optional<std::uint32_t> page);
std::uint32_t offer_list_page_size(std::optional<std::uint32_t> page_size);

// The page; `connection` is held locked by the caller throughout.
[[nodiscard]] Result<OfferListPage> offer_list_page_load(sqlite3* connection, std::string_view owner,
                                                         const OfferListQuery& query);

// {offers, total, page, pageSize, platformFacets, accountFacets,
// statusCounts, activeStockValues}.
void write_offer_list_page_json(const OfferListPage& page, json::ReplyWriter& out);

}  // namespace kx::offers
