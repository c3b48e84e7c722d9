// integrations/offers/offers_commands.h
//
// The start-up's one call for this folder: every command file's own
// registration (offer drafts, details, saves, the editor's pictures,
// categories and context, the push, the offer sync, the return money and
// return sync commands).
#pragma once

namespace kx {
class Router;
}

namespace kx::commerce {

void register_marketplace_offer_commands(Router& router);

}  // namespace kx::commerce
