// integrations/offers/offer_save_commands.cpp
#include "integrations/offers/offer_save_commands.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "domain/offers/offer_repository.h"
#include "integrations/allegro/offer_details.h"
#include "integrations/erli/offer_details.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"

namespace kx::commerce {

Status offer_save_platform_details(std::string_view platform, Database& database, Clock& clock, std::int64_t id,
                                   std::int64_t expected_revision, nlohmann::json editable_payload) {
  if (platform == "allegro")
    return allegro::allegro_offer_save_details(database, clock, id, expected_revision, std::move(editable_payload));
  if (platform == "erli")
    return erli::erli_offer_save_details(database, clock, id, expected_revision, std::move(editable_payload));
  if (platform == "inpost_merchant")
    return inpost_merchant::inpost_merchant_offer_save_details(database, clock, id, expected_revision,
                                                               std::move(editable_payload));
  return fail(commerce_adapter_missing_error("offer update", platform));
}

Status save_marketplace_offer_details(Database& database, Clock& clock, SaveMarketplaceOfferDetailsInput input) {
  const std::string platform = TRY(offers::commerce_offer_load(database, input.id));
  return offer_save_platform_details(platform, database, clock, input.id, input.expected_revision,
                                     std::move(input.editable_payload));
}

void register_offer_save_commands(Router& router) {
  router.task("save_marketplace_offer_details", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<SaveMarketplaceOfferDetailsInput>(
        "input", arg_reader<SaveMarketplaceOfferDetailsInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.details.database", AppErrorKey::ServerNoSession));
    return null_reply(save_marketplace_offer_details(*database, context.clock(), std::move(input)));
  });
}

}  // namespace kx::commerce
