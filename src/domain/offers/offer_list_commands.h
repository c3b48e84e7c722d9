// domain/offers/offer_list_commands.h
//
// The offer list's quick command, run on the calling (event-loop) thread:
// list_offers. It reads the signed-in owner first, takes the Database lock
// once for all its statements under "offer.list.database_lock", releases
// it, and only then writes its reply. It only reads.
#pragma once

namespace kx {
class Router;
void register_offer_list_commands(Router& router);
}  // namespace kx
