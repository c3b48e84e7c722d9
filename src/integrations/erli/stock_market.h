// integrations/erli/stock_market.h
//
// Erli's part of the stock register's marketplace operations
// (stockcore/push/market_services.h): one PATCH of "stock" per offer of an
// account, sent once, and the account's listing ("/products/_search", pages
// of 200 after a cursor, at most 60) read as import candidates. A 401 or 403
// is reported through the services (the account goes into the reconnect
// state).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "stockcore/push/market_services.h"

namespace kx::erli {

// A 2xx answer is the only success; a refusal reads "Erli 403 Forbidden:
// {message}" (the first 200 characters), or the status alone.
stockcore::MarketPush stock_quantity_change(const stockcore::StockMarketServices& services, const std::string& account,
                                            const std::vector<std::string>& offer_ids, std::int64_t quantity);

StepResult<nlohmann::json> stock_listing(const stockcore::StockMarketServices& services, std::string_view account);

}  // namespace kx::erli
