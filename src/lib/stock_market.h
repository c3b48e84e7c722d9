// lib/stock_market.h
//
// Start-up's wiring of the stock register's marketplace operations
// (stockcore/push/market_services.h): the Allegro, Erli and InPost merchant
// clients implement them, the account server client gives the tokens, the
// logins and the reports of refused tokens.
#pragma once

#include "stockcore/push/market_services.h"

namespace kx {

// The clients' operations put into `services` (the rest is left as it is).
void stock_market_wire(stockcore::StockMarketServices& services);

// What the stock commands reach the marketplaces with: the API bases from
// the context's settings, the context's clock, the account server's tokens,
// logins and reports for the Database, and the clients' operations.
stockcore::StockMarketSource stock_market_source();

}  // namespace kx
