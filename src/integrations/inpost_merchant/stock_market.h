// integrations/inpost_merchant/stock_market.h
//
// The InPost merchant platform's part of the stock register's marketplace
// operations (stockcore/push/market_services.h): the listing of one
// organisation ("/v1/organizations/{org}/offers", pages of 100, at most 60,
// one attempt each) read as import candidates.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "stockcore/push/market_services.h"

namespace kx::inpost_merchant {

StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account);

}  // namespace kx::inpost_merchant
