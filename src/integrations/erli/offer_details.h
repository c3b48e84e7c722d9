// integrations/erli/offer_details.h
//
// The Erli steps of the offer editor: loading an offer's product document
// into the register and saving an edited one as the pending change. Both
// take the database lock for one step at a time and never across the
// request.
//
// `erli_offer_load_details`: the offer must be an Erli one
// ("erli.offer.platform") with an account ("erli.offer.identity"). An offer
// without an external offer id exists only here (a new draft: Erli holds no
// product of that id until it is published) and is answered from its stored
// documents, with no request and no change. Otherwise the account's API key,
// GET /products/{id} (a refused key reported first), the document read with
// erli_offer_to_model (none: "erli.offer.details.incomplete", nothing stored)
// and stored keeping a local edit that waits for publication; the reply is
// the stored triple read back.
//
// `erli_offer_save_details`: the platform and the account checked, the
// edited document read with erli_offer_to_model (none:
// "erli.offer.save.invalid") and stored by offer_repo_save_edited_details.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_records.h"
#include "integrations/erli/client.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::erli {

[[nodiscard]] Result<offers::OfferEditorContext> erli_offer_load_details(Database& database,
                                                                         const ErliServices& services, std::int64_t id);

[[nodiscard]] Status erli_offer_save_details(Database& database, Clock& clock, std::int64_t id,
                                             std::int64_t expected_revision, nlohmann::json editable_payload);

}  // namespace kx::erli
