// integrations/offers/offer_publish_commands.h
//
// `push_marketplace_offer` {id}: a task that publishes one local offer to its
// platform and answers null (README.md).
#pragma once

#include <cstdint>
#include <functional>

#include "integrations/inpost_merchant/offer_publish.h"
#include "support/app_error.h"

namespace kx {
class Database;
class Router;
struct AppContext;
struct AccountServer;

// A platform's publisher of one command run, for one offer id.
using OfferPublisher = std::function<Status(std::int64_t offer_id)>;

// The publishers of one run, a member per platform with a publisher (the
// command fills them from the platforms' entries, offer_adapters.h; tests
// with their own).
struct OfferPublishers {
  OfferPublisher allegro;
  OfferPublisher erli;
  OfferPublisher inpost_merchant;
};

// The offer's platform (the signed-in owner's offer, read under
// "commerce.offer.lock") chooses the publisher of its entry; a manual offer
// publishes nothing; a platform without a publisher in `publishers`, or a
// text that is no platform, fails with "commerce.adapter.missing". A push of an
// offer that this process is pushing already fails at once
// (MarketplaceConflict "offer.push.in_progress", the seller told
// "err_offer_create_in_progress").
[[nodiscard]] Status offer_push_dispatch(Database& database, const OfferPublishers& publishers, std::int64_t offer_id);

// The merchant platform's publisher as the command builds it: the offer API
// base of the settings, the signed-in owner's tokens, the copies' image fetch.
// `server` outlives the services.
inpost_merchant::OfferPublishServices offer_publish_inpost_services(AppContext& context, const AccountServer& server);

void register_offer_publish_commands(Router& router);

}  // namespace kx
