// stockcore/import/marketplace_import.h
//
// The listings of one marketplace account read as import candidates (the
// rows `stock_import_offers` takes back): Allegro's "/sale/offers" (pages
// of 100, at most 20, rate limits and server errors retried), Erli's
// "/products/_search" (pages of 200 after a cursor, at most 60) and the
// InPost merchant platform's "/v1/organizations/{org}/offers" (pages of
// 100, at most 60, one attempt each). The clients read them
// (integrations/*/stock_market.h) through the services' operations, and
// call the row readers below; nothing touches the stock tables, and the
// token look-ups take the Database lock for their own reads.
//
// A failure ends the read at once with its plain text (the rows read so
// far are dropped), and a platform whose listing no client was wired in for
// is refused (MarketNotWired); listing elements of the wrong shape are left
// out.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/market_services.h"

namespace kx::stockcore {

inline constexpr std::size_t kAllegroImportPageSize = 100;
inline constexpr std::size_t kAllegroImportMaxOffset = 2000;
inline constexpr std::size_t kErliImportPageSize = 200;
inline constexpr std::size_t kInpostImportPageSize = 100;
inline constexpr std::size_t kImportMaxPages = 60;

[[nodiscard]] StockResult<nlohmann::json> stock_import_allegro_listing(const StockMarketServices& services,
                                                                       std::string_view account);
[[nodiscard]] StockResult<nlohmann::json> stock_import_erli_listing(const StockMarketServices& services,
                                                                    std::string_view account);
[[nodiscard]] StockResult<nlohmann::json> stock_import_inpost_merchant_listing(const StockMarketServices& services,
                                                                               std::string_view account);

// One listing element read as a candidate row; null when it is left out.
nlohmann::json stock_allegro_listing_row(const nlohmann::json& offer, std::string_view account);
nlohmann::json stock_erli_listing_row(const nlohmann::json& product, std::string_view account);
nlohmann::json stock_inpost_listing_row(const nlohmann::json& element, std::string_view account);

}  // namespace kx::stockcore
