// integrations/erli/shipping_commands.h
//
// The Erli shipping commands of the interface, each a task:
// `create_erli_parcel` {request} and `get_erli_posting_points` {account}
// (parcels.h), `erli_mark_shipped` {account, orderId, orderDbId, vendor,
// trackingNumber} (mark_shipped.h). API keys come from the account server;
// the database lock is held for one local step at a time, never across a
// request.
#pragma once

namespace kx {
class Router;

void register_erli_shipping_commands(Router& router);

}  // namespace kx
