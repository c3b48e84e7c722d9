// integrations/allegro/offer_publish.h
//
// Publishing one local offer to Allegro: a change of an offer Allegro has
// (only what changed, PATCH /sale/product-offers/{id}), or the create of a
// new one (POST /sale/product-offers), each answer examined and a change
// operation Allegro accepted for later (202) polled; then the offer read
// back and stored as its details, and the outcome written (SYNCED, or ERROR
// with PLATFORM_REJECTED for Allegro's refusal, domain/offers/
// offer_publish_records.h). The Database lock is taken for one step at a
// time, never across a request or a wait.
//
// No offer is created twice: a create follows the rule of calls that buy
// something (support/paid_create.h), one run per local offer. It is
// journalled before it goes out (domain/offers/offer_publish_attempts.h)
// with the seller's reference it carries in "external.id" (the pending
// document's, else the offer's SKU, else "kx-offer-{id}") and the revision
// it sends. The offer is bound to its Allegro id as soon as an answer names
// it (the Location header, else the answer's "id"), before any operation
// poll, so a poll that runs out leaves it bound. A create whose outcome is
// unknown (no answer, a 5xx, an accepted create without an id, a killed
// process) leaves the journal row, and the next push first looks the offer
// up in the seller's offer list (GET /sale/offers?external.id=): the one
// listed offer no other local offer holds is bound; while none is listed no
// create is sent ("err_offer_create_unresolved_allegro"), until the listing
// has had an hour to show it; several listed offers are named for the
// seller to check ("err_offer_create_ambiguous_allegro"). An offer
// synchronisation that lists the offer binds it as well. A create is sent
// once: a 429 is sent again, a 5xx is not; a 4xx or no connection at all
// made nothing. What a found create covers is the revision it carried: a
// change saved after it stays PENDING for the next push.
//
// A change closes only the revision it loaded: a change saved while it ran
// keeps the offer PENDING, its edited document and its outbox entry open
// (Allegro's document read back becomes only the stored one). A PAUSED
// offer that Allegro holds as anything but INACTIVE is refused
// ("err_offer_pause_unsupported_allegro"): Allegro has no pause.
//
// The token goes only to the configured API base's origin: an operation
// address elsewhere is polled without it. Ids in paths are percent-encoded.
// The success record carries Allegro's "updatedAt" of the offer read back,
// and keeps the stored remote time when there is none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "integrations/allegro/offer_resources.h"
#include "integrations/allegro/offer_services.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::allegro {

inline constexpr int kOperationExaminations = 8;
inline constexpr std::chrono::seconds kOperationDefaultWait{2};
inline constexpr std::chrono::seconds kOperationMaxWait{5};

// `push_marketplace_offer` for an offer of platform "allegro" ("manual":
// nothing to do).
[[nodiscard]] Status allegro_offer_publish(Database& database, const AllegroOfferServices& services,
                                           std::int64_t offer_id);

// Examines the answer to a create or change: outside 2xx fails with
// allegro_api_error "allegro.offer.patch.rejected"; 202 polls the operation
// named by Location (the answer's Retry-After, else 2 s, at most 5 s before
// each poll) until an answer is not 202; 8 answers examined without an end
// fail with "allegro.offer.patch.timeout".
[[nodiscard]] Status allegro_offer_operation_wait(const AllegroOfferServices& services, HttpResponse answer,
                                                  std::string_view token);

// The wait before polling after a 202: Retry-After as whole seconds (visible
// ASCII or tab only, an optional "+", then digits, no overflow), else 2 s;
// at most 5 s.
std::chrono::seconds allegro_operation_poll_wait(const HttpResponse& answer);

// Whether `url` has the scheme, host and port of `api_base`:
// allegro_same_origin of offer_resources.h.

}  // namespace kx::allegro
