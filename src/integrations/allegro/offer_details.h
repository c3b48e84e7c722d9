// integrations/allegro/offer_details.h
//
// The Allegro steps of the offer editor: loading an offer's product-offer
// document into the register and saving an edited one as the pending change.
// Both take the database lock for one step at a time and never across the
// request.
//
// `allegro_offer_load_details`: the offer must be an Allegro one
// ("allegro.offer.details.platform") with an account name
// ("allegro.offer.details.account"), both checked before any request. A
// local draft (no external offer id) is answered from its stored documents,
// with no request and no change. Otherwise the account's token, GET
// /sale/product-offers/{id}, the document read with
// allegro_remote_offer_to_local (none: "allegro.offer.details.invalid",
// nothing stored) and stored with its "updatedAt" keeping a local edit that
// waits for publication; the reply is the stored triple read back.
//
// `allegro_offer_save_details`: the account name checked first, the edited
// document read with allegro_offer_document_to_local (none:
// "allegro.offer.details.invalid_draft") and stored by
// offer_repo_save_edited_details, whose adapter check refuses a document
// saved into an offer of another platform.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_records.h"
#include "integrations/allegro/offer_services.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::allegro {

[[nodiscard]] Result<offers::OfferEditorContext> allegro_offer_load_details(Database& database,
                                                                            const AllegroOfferServices& services,
                                                                            std::int64_t id);

[[nodiscard]] Status allegro_offer_save_details(Database& database, Clock& clock, std::int64_t id,
                                                std::int64_t expected_revision, nlohmann::json editable_payload);

}  // namespace kx::allegro
