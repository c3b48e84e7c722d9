// integrations/inpost_merchant/commands.h
//
// The InPost merchant commands of the interface, each a task:
// `sync_inpost_merchant_orders` {account} (sync.h) and
// `create_inpost_merchant_shipment` {request} (shipment.h). Tokens come from
// the account server; the database lock is held for one local step at a
// time, never across a request.
#pragma once

namespace kx {
class Router;

void register_inpost_merchant_commands(Router& router);

}  // namespace kx
