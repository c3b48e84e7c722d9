// integrations/inpost_shipx/shipx_commands.h
//
// The ShipX commands registered from this folder: `get_inpost_integration`,
// quick (on the calling thread): {"connected": the owner has a ShipX account
// not in ERROR, "orgId": null, "orgName": null}. It holds the Database lock
// for its one query only; a missing owner or a failing query answers
// "connected" false, and only a database that is not open fails.
// `create_inpost_shipment`, a task: the ShipX shipment of an Allegro order
// (allegro_shipment.h), argument "request".
// `create_return_label`, a task: the ShipX return shipment of a return case
// and its label (return_label.h), argument "request".
// (`set_inpost_token` is the account server client's:
// server/account/integration_connect.h.)
#pragma once

namespace kx {
class Router;
void register_shipx_commands(Router& router);
}  // namespace kx
