// integrations/erli/offer_publish.h
//
// Publishing one local offer to Erli, whose products are addressed by the
// seller's own product id ("externalId"): the product is created (POST
// /products/{id}) while the offer is still local, a 409 (Erli has it
// already) falls through to the change, the change sends only what differs
// between the stored and the edited document (PATCH /products/{id}), and the
// product is read back and stored as the offer's details. Erli's refusal is
// recorded on the offer (ERROR, PLATFORM_REJECTED); other failures write no
// outcome. The Database lock is held for one step at a time.
//
// A draft without a product id gets one before anything is sent: the edited
// document's "externalId", else the offer's SKU, else "kx-offer-{id}". It
// is bound to the offer first, so the create can be repeated safely (Erli
// answers 409 to a second one); a change that Erli answers 404, or a read
// back that finds no product when nothing was created (an earlier create
// never arrived), creates it. Erli holds one product per id, so a create
// sent again after a killed push or a lost reply is answered 409 and makes
// no second product. A push closes only the revision it loaded: a change
// saved while it ran stays PENDING. Ids in paths are percent-encoded; the
// API key goes only to the configured base.
#pragma once

#include <cstdint>

#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::erli {

[[nodiscard]] Status erli_offer_publish(Database& database, const ErliServices& services, const HttpClient& client,
                                        std::int64_t offer_id);

}  // namespace kx::erli
