// domain/offers/offer_publish_attempts.h
//
// The journal of offer creates (the table `offer_publish_attempts`), the
// record a marketplace create keeps under support/paid_create.h: a push that
// is about to create an offer on its marketplace writes the row first, with
// the seller's own reference the create carries and the offer's revision it
// sends, so that an offer the marketplace made is never made twice by a
// retry, a second click, a push after a killed process or an offer
// synchronisation. States, each written under the Database lock:
//
//   (none) --publish_attempt_begin--> SENDING
//   SENDING --the marketplace took the create, its id unknown--> ACCEPTED
//   SENDING, ACCEPTED --the offer bound to its marketplace id
//                       (publish_attempt_bind), or the create surely
//                       refused (publish_attempt_clear)--> (row removed)
//
// A row left behind is resolved by the marketplace's listing of the seller's
// offers and the reference, by the next push and by every offer
// synchronisation that lists the offer, before anything is created again:
// one listed offer is bound; none listed leaves the row (the listing may lag
// behind the create) until `publish_attempt_listing_settled`, after which a
// create the listing still does not show is taken as never made; several
// listed offers are the seller's to check. Failures are kind Database under
// "offer.publish_attempt.*".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::offers {

// How long after a create its offer may still be missing from the
// marketplace's listing of the seller's offers.
inline constexpr std::chrono::hours kCreateListingLag{1};

struct OfferPublishAttempt {
  std::int64_t offer_id = 0;
  std::string platform;
  std::string account;
  std::string reference;
  std::string state;  // "SENDING", "ACCEPTED"
  std::string started_at;
  std::optional<std::int64_t> revision;  // none in rows written before it was kept
  bool operator==(const OfferPublishAttempt&) const = default;
};

[[nodiscard]] Result<std::optional<OfferPublishAttempt>> publish_attempt_get(sqlite3* connection,
                                                                             std::string_view owner,
                                                                             std::int64_t offer_id);

// Writes a SENDING row (replacing an earlier row of the offer) and gives it.
// An offer bound to a marketplace id by now (an offer synchronisation found
// what an earlier create made) gets none: MarketplaceConflict
// "offer.publish_attempt.bound", and nothing is to be created.
[[nodiscard]] Result<OfferPublishAttempt> publish_attempt_begin(sqlite3* connection, std::string_view owner,
                                                                std::int64_t offer_id, std::string_view platform,
                                                                std::string_view account, std::string_view reference,
                                                                std::int64_t revision, WallTime now);

// SENDING -> ACCEPTED.
[[nodiscard]] Status publish_attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                              WallTime now);

[[nodiscard]] Status publish_attempt_clear(sqlite3* connection, std::string_view owner, std::int64_t offer_id);

// Binds the offer to the marketplace id its create made and removes the
// row, in one transaction. An offer bound to that very id already (an offer
// synchronisation found it first) is no failure; one bound to another id,
// or missing, fails as offer_adopt_external_id does.
[[nodiscard]] Status publish_attempt_bind(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                          std::string_view external_id, WallTime now);

// The unresolved creates of offers still without a marketplace id on that
// platform and account whose reference is `reference`, oldest first.
[[nodiscard]] Result<std::vector<OfferPublishAttempt>> publish_attempts_with_reference(sqlite3* connection,
                                                                                       std::string_view owner,
                                                                                       std::string_view platform,
                                                                                       std::string_view account,
                                                                                       std::string_view reference);

// Whether the listing has had its time to show what the attempt made: it
// started at least kCreateListingLag before `now` (a start that does not
// read as a time counts as long ago).
bool publish_attempt_listing_settled(const OfferPublishAttempt& attempt, WallTime now);

// Whether another offer of the owner on that platform and account is bound
// to `external_id` already (a listed offer that is someone else's match).
[[nodiscard]] Result<bool> publish_external_id_taken(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                                     std::string_view platform, std::string_view account,
                                                     std::string_view external_id);

// The seller's words when the listing shows several offers with the
// reference of one create: MarketplaceConflict "offer.publish_attempt.ambiguous",
// notice "err_offer_create_ambiguous_{platform}", the detail naming the
// listed ids so the seller knows which offers to check.
AppError publish_listing_ambiguous_error(std::string_view platform, std::string_view reference,
                                         const std::vector<std::string>& listed_ids);

// After a successful push whose queued images did not all reach the
// marketplace: one WARNING issue IMAGES_PENDING ("offer.sync.images_pending")
// per image still queued, its path "/images/{position}", so the offer says
// how many wait for the next push. Nothing pending: nothing written.
[[nodiscard]] Status publish_images_pending_note(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                                 std::size_t pending);

}  // namespace kx::offers
