// integrations/offers/offer_save_commands.h
//
// Saving an edited platform document as the offer's pending change:
//
//   save_marketplace_offer_details  input SaveMarketplaceOfferDetailsInput -> null
//
// The offer's platform (commerce_offer_load), then the save step of the
// platform's entry (offer_adapters.h, integrations/*/offer_details.h), which maps
// the document, validates it and, in one transaction, checks the revision,
// rewrites the row, marks it PENDING, keeps the document as the pending one
// and writes the audit event and the outbox entry. Any other platform
// ("manual" too) fails with "commerce.adapter.missing" for "offer update".
// Nothing is sent to the marketplace here.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/offers/offer_editor_arguments.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
class Router;
}  // namespace kx

namespace kx::commerce {

// The platform's save step, or the missing-adapter failure.
[[nodiscard]] Status offer_save_platform_details(std::string_view platform, Database& database, Clock& clock,
                                                 std::int64_t id, std::int64_t expected_revision,
                                                 nlohmann::json editable_payload);

// The command's body.
[[nodiscard]] Status save_marketplace_offer_details(Database& database, Clock& clock,
                                                    SaveMarketplaceOfferDetailsInput input);

void register_offer_save_commands(Router& router);

}  // namespace kx::commerce
