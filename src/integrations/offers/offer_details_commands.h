// integrations/offers/offer_details_commands.h
//
// Loading a marketplace offer's platform document for the editor:
//
//   get_marketplace_offer_details  id -> {"offer","sourcePayload","editablePayload"}
//
// The offer's platform (commerce_offer_load; its failure is answered without
// a log line), then the platform's loader, logged under "offers.edit":
// INFO "load_details start id={} platform={}", then INFO "load_details done
// id={} platform={}" or ERROR "load_details failed id={} platform={}
// event={} key={} detail={}" with the failure's event key, interface code
// and detail.
//
// `offer_load_platform_details` (also the offer transfer's) runs the loader
// of the platform's entry (offer_adapters.h: "allegro", "erli",
// "inpost_merchant", integrations/*/offer_details.h); any other text fails
// with "commerce.adapter.missing" for "offer details".
#pragma once

#include <cstdint>
#include <string_view>

#include "domain/offers/offer_records.h"
#include "integrations/offers/offer_editor_services.h"
#include "lib/router.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::commerce {

[[nodiscard]] Result<offers::OfferEditorContext> offer_load_platform_details(std::string_view platform,
                                                                             Database& database,
                                                                             const OfferEditorServices& services,
                                                                             std::int64_t id);

// The command's body with its log lines.
CommandReply get_marketplace_offer_details(Database& database, const OfferEditorServices& services, std::int64_t id);

void register_offer_details_commands(Router& router);

}  // namespace kx::commerce
