// integrations/offers/offer_save_commands.cpp
#include "integrations/offers/offer_save_commands.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "domain/offers/offer_repository.h"
#include "integrations/offers/offer_adapters.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"

namespace kx::commerce {

// Hands an edited document to the save step of the offer's platform. The command reads the input
// and finds the database, the body looks the platform up by offer id, and this function picks the
// step and calls it. The expected revision is passed through without being compared here, so a
// revision conflict can only come from the step.
Status offer_save_platform_details(std::string_view platform, Database& database, Clock& clock, std::int64_t id,
                                   std::int64_t expected_revision, nlohmann::json editable_payload) {
  const auto save = TRY(offer_operation(platform, &OfferPlatformAdapter::save, "offer update"));
  return save(database, clock, id, expected_revision, std::move(editable_payload));
}

Status save_marketplace_offer_details(Database& database, Clock& clock, SaveMarketplaceOfferDetailsInput input) {
  // The platform comes from the stored offer, so the document goes to the step of the platform
  // that offer belongs to.
  const std::string platform = TRY(offers::commerce_offer_load(database, input.id));
  return offer_save_platform_details(platform, database, clock, input.id, input.expected_revision,
                                     std::move(input.editable_payload));
}

void register_offer_save_commands(Router& router) {
  router.task("save_marketplace_offer_details", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // Read before the database is asked for, so a malformed input is reported as such even without
    // a session.
    auto input =
        ARG(args.record<SaveMarketplaceOfferDetailsInput>("input", arg_reader<SaveMarketplaceOfferDetailsInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.details.database", AppErrorKey::ServerNoSession));
    return null_reply(save_marketplace_offer_details(*database, context.clock(), std::move(input)));
  });
}

}  // namespace kx::commerce
