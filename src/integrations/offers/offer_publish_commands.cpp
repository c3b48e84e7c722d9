// integrations/offers/offer_publish_commands.cpp
//
// See offer_publish_commands.h.

#include "integrations/offers/offer_publish_commands.h"

#include <string>

#include "db/database.h"
#include "domain/offers/offer_repository.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/offers/image_fetch.h"
#include "integrations/offers/offer_adapters.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/in_flight.h"
#include "support/integration_http.h"
#include "support/paid_create.h"

namespace kx {

// Publishes one local offer through the publisher of its platform. The command fills a set of
// publishers from the adapter table and passes it here, where the offer id is claimed, the
// platform is read and one publisher is called. The claim is taken before the database read and
// held until the publisher returns, so it covers the whole push; other offers have other claim
// keys and are not held up. The merchant platform's services are put together separately, with
// tokens, images and attachments as callbacks used during the push.
Status offer_push_dispatch(Database& database, const OfferPublishers& publishers, std::int64_t offer_id) {
  // A second push of an offer this process is pushing (a double click)
  // fails at once instead of sending a second create.
  const InFlightClaim push("offer.push:" + std::to_string(offer_id));
  if (!push) {
    AppError busy = AppError::marketplace_conflict("offer.push.in_progress", "the offer is being published already");
    busy.notice = paid::in_progress_code(paid::Good::OfferCreate);
    return fail(std::move(busy));
  }
  const std::string platform = TRY(offers::commerce_offer_load(database, offer_id));
  const commerce::OfferPlatformAdapter* adapter = commerce::offer_adapter_of(platform);
  // Has to come before the publisher test: a platform with nothing to publish may have no
  // publisher either, and would then fail instead of succeeding.
  if (adapter && adapter->nothing_to_publish) return {};
  // The entry holds a pointer to a member of OfferPublishers: the adapter says which slot to use,
  // the argument says what is in it. The pointer is null without an adapter or a slot, and the
  // slot itself may be an empty function, which would throw when called; hence the two tests on
  // the next line.
  const OfferPublisher* publisher = adapter && adapter->publisher ? &(publishers.*adapter->publisher) : nullptr;
  if (!publisher || !*publisher) return fail(commerce_adapter_missing_error("offer", platform));
  return (*publisher)(offer_id);
}

inpost_merchant::OfferPublishServices offer_publish_inpost_services(AppContext& context, const AccountServer& server) {
  Clock& clock = context.clock();
  inpost_merchant::OfferPublishServices inpost_services;
  // Every offer call of the merchant platform goes to its offer API, the
  // base of the offer editor's details as well.
  inpost_services.api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
  inpost_services.clock = &clock;
  inpost_services.token_source = [&server, &clock](std::string_view organisation) {
    return account_integration_token(server, clock, "inpost_merchant", organisation);
  };
  // The queued images of an offer copy come through the copy's own image
  // fetch (public hosts only, at most 20 MiB, image types only).
  const commerce::ImageFetchPolicy image_policy = commerce::image_fetch_policy(context.settings);
  // The policy is captured by copy because the callback is used after this function has returned.
  inpost_services.download_image = [image_policy](std::string_view url) -> Result<inpost_merchant::OfferImage> {
    auto image = TRY(commerce::offer_image_fetch(url, image_policy));
    return inpost_merchant::OfferImage{std::move(image.bytes), std::move(image.content_type)};
  };
  // The callback gets its own copy of the base; a reference to the local services could dangle
  // once they are returned.
  const std::string offer_api_base = inpost_services.api_base;
  inpost_services.fetch_attachments = [offer_api_base](std::string_view organisation, std::string_view offer_id,
                                                       std::string_view token, nlohmann::json document) {
    // Without a client the document goes back as it came, and no failure is reported.
    auto client = integration_http_client();
    if (client)
      inpost_merchant::inpost_merchant_offer_fetch_attachments(*client, offer_api_base, organisation, offer_id, token,
                                                               document);
    return document;
  };
  return inpost_services;
}

void register_offer_publish_commands(Router& router) {
  router.task("push_marketplace_offer", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::int64_t id = ARG(args.integer("id"));
    Database* database = OK_OR_REPLY(database_of(context, "offer.push.database", AppErrorKey::ServerNoSession));
    // Declared before the publishers because they may keep references to it, as the merchant
    // platform's token callback does; locals are destroyed in reverse order, so the server goes
    // last.
    AccountServer server{context.settings.account_server_url, *database};
    OfferPublishers publishers;
    for (const commerce::OfferPlatform platform : commerce::kOfferPlatforms) {
      const commerce::OfferPlatformAdapter& adapter = commerce::offer_adapter(platform);
      // Both parts are needed: the member says where the publisher goes, the factory makes it. A
      // slot left empty turns into the missing-adapter failure in offer_push_dispatch, and only
      // for an offer of that platform.
      if (adapter.publisher && adapter.make_publisher)
        publishers.*adapter.publisher = adapter.make_publisher(context, *database, server);
    }
    return null_reply(offer_push_dispatch(*database, publishers, id));
  });
}

}  // namespace kx
