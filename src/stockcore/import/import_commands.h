// stockcore/import/import_commands.h
//
// The stock import commands: `stock_import_candidates`,
// `stock_import_candidates_count` and `stock_import_offers` {items} (quick,
// under the database lock), and `stock_import_allegro_offers`,
// `stock_import_erli_offers`, `stock_import_inpost_merchant_offers`
// {account} (tasks; the lock only inside the token look-ups). Failures are
// plain texts.
#pragma once

#include "stockcore/push/market_services.h"

namespace kx {
class Router;
}

namespace kx::stockcore {

// `market` gives the listing imports what they read with.
void register_stock_import_commands(Router& router, StockMarketSource market);

}  // namespace kx::stockcore
