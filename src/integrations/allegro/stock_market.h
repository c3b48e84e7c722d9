// integrations/allegro/stock_market.h
//
// Allegro's part of the stock register's marketplace operations
// (stockcore/push/market_services.h): the quantity-change command of one
// account's offers, and the account's listing ("/sale/offers", pages of 100,
// at most 20) read as import candidates. Both reach Allegro through the
// services' base, token and clock; a rate limit or a server error is
// retried as every Allegro call is.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "stockcore/push/market_services.h"

namespace kx::allegro {

// The command `ids.id_for(...)` names, setting `quantity` (FIXED) on the
// offers; a 2xx answer is the only success. A refusal reads "Allegro 409
// Conflict: {errors[0].userMessage}" (the first 200 characters), or the
// status alone when the answer has none.
stockcore::MarketPush stock_quantity_command(const stockcore::StockMarketServices& services, const std::string& account,
                                             const std::vector<std::string>& offer_ids, std::int64_t quantity,
                                             const stockcore::AllegroCommandIds& ids);

StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account);

}  // namespace kx::allegro
