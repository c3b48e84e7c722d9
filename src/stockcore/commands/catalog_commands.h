// stockcore/commands/catalog_commands.h
//
// The commands of the stock catalogue and its quantities: the product list
// and card, creating, editing and archiving a product, adjusting and setting
// a quantity, the bulk receive, the stock sync, and the stock settings.
// Quick commands run on the event-loop thread under the database lock; the
// quantity commands, the bulk receive and the sync are tasks that release the
// lock before pushing quantities to the marketplaces.
#pragma once

#include "stockcore/push/market_services.h"

namespace kx {
class Router;
}

namespace kx::stockcore {

// `market` gives the quantity commands what they push with.
void register_stock_catalog_commands(Router& router, StockMarketSource market);

}  // namespace kx::stockcore
