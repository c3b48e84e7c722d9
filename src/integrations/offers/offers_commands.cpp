// integrations/offers/offers_commands.cpp
#include "integrations/offers/offers_commands.h"

#include "integrations/offers/offer_details_commands.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/offer_editor_commands.h"
#include "integrations/offers/offer_publish_commands.h"
#include "integrations/offers/offer_save_commands.h"
#include "integrations/offers/offer_sync_commands.h"
#include "integrations/offers/return_money_commands.h"
#include "integrations/offers/return_sync_commands.h"
#include "lib/router.h"

namespace kx::commerce {

// Puts the marketplace offer command groups on one router with a single call, so a group not
// called here is not registered by it. Handlers such as those for saving, publishing and syncing
// look up the database when they run, so registering them needs none.
void register_marketplace_offer_commands(Router& router) {
  register_offer_draft_commands(router);
  register_offer_details_commands(router);
  register_offer_save_commands(router);
  register_offer_editor_commands(router);
  register_offer_publish_commands(router);
  register_offer_sync_commands(router);
  register_return_sync_commands(router);
  register_return_money_commands(router);
}

}  // namespace kx::commerce
