// integrations/allegro/shipping_commands.h
//
// The shipping commands of the interface, each a task: get_delivery_services,
// get_delivery_proposal, create_shipment, create_shipments_for_orders,
// get_label, get_shipment_protocol, get_shipments_info,
// sync_shipment_details, cancel_shipment and mark_order_sent. Bodies live in
// shipping.h; each is written in the command frame (lib/command_frame.h)
// and answers a bad argument with the reader's message. Tokens come from
// the account server; the database lock is held for one local step at a
// time, never across a request.
#pragma once

namespace kx {
struct AppContext;
struct AccountServer;
class Router;
namespace allegro {
struct AllegroShippingServices;
}

void register_allegro_shipping_commands(Router& router);

// The services of one command run from the application's settings: the
// Allegro API base, the client identification, the data folder, the clock
// and the tokens of the account server (`server` must outlive them). The
// ShipX command of an Allegro order tells Allegro through these too.
allegro::AllegroShippingServices allegro_shipping_services(AppContext& context, const AccountServer& server);

}  // namespace kx
