// integrations/offers/return_money_commands.h
//
// The marketplace money commands of a return case, each a task on the
// asynchronous runtime that first resolves the case's platform
// (commerce_return_platform) and runs the money operations of its entry
// (offer_adapters.h); only Allegro has them
// (integrations/allegro/returns_money.h), every other platform fails with
// "commerce.adapter.missing":
//   reject_marketplace_return {input: {id, code, reason}} -> null
//   execute_return_refund {id} -> the refund id
//   claim_return_commission {id} -> the claim ids joined with ","
//   refresh_return_commission {id} -> the overall claim status
// A failure answers "i18n:" and the kind's code.
#pragma once

#include "integrations/allegro/returns_money.h"

namespace kx {
class Router;
struct AppContext;
struct AccountServer;

// The Allegro services of one command run, from the settings; the tokens
// come through `server`, which must outlive them.
allegro::AllegroReturnServices allegro_return_services(AppContext& context, const AccountServer& server);

void register_return_money_commands(Router& router);

}  // namespace kx
