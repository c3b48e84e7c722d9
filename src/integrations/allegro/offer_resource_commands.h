// integrations/allegro/offer_resource_commands.h
//
// The offer editor's commands that write seller-level resources on
// Allegro, each a task: `save_marketplace_size_table`,
// `save_marketplace_gpsr_party` and `upload_marketplace_offer_attachment`
// (bodies in offer_resources.h). Tokens come from the account server; the
// database lock is held only for the offer and token look-ups.
#pragma once

namespace kx {
class Router;

void register_allegro_offer_resource_commands(Router& router);

}  // namespace kx
