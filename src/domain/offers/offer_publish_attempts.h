// domain/offers/offer_publish_attempts.h
//
// The journal of offer creates (the table `offer_publish_attempts`): a push
// that is about to create an offer on its marketplace writes the row first,
// with the seller's own reference the create carries, so that an offer the
// marketplace made is never made twice by a retry, a second click or a push
// after a killed process. States, each written under the Database lock in a
// statement of its own:
//
//   (none) --publish_attempt_begin--> SENDING
//   SENDING --the marketplace took the create, its id unknown--> ACCEPTED
//   SENDING, ACCEPTED --the offer bound to its marketplace id, or the create
//                       surely refused--> (row removed)
//
// A later push that finds a row resolves the offer by the marketplace's
// listing of the seller's offers and the reference before it creates
// anything: a SENDING row whose offer is not listed may be created again
// (the first create never arrived), an ACCEPTED one never. Failures are kind
// Database under "offer.publish_attempt.*".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

struct sqlite3;

namespace kx::offers {

struct OfferPublishAttempt {
  std::string platform;
  std::string account;
  std::string reference;
  std::string state;  // "SENDING", "ACCEPTED"
  std::string started_at;
  bool operator==(const OfferPublishAttempt&) const = default;
};

[[nodiscard]] Result<std::optional<OfferPublishAttempt>> publish_attempt_get(sqlite3* connection,
                                                                             std::string_view owner,
                                                                             std::int64_t offer_id);

// Writes a SENDING row (replacing an earlier row of the offer).
[[nodiscard]] Status publish_attempt_begin(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                           std::string_view platform, std::string_view account,
                                           std::string_view reference, std::string_view now);

// SENDING -> ACCEPTED.
[[nodiscard]] Status publish_attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                              std::string_view now);

[[nodiscard]] Status publish_attempt_clear(sqlite3* connection, std::string_view owner, std::int64_t offer_id);

// Whether another offer of the owner on that platform and account is bound
// to `external_id` already (a listed offer that is someone else's match).
[[nodiscard]] Result<bool> publish_external_id_taken(sqlite3* connection, std::string_view owner,
                                                     std::int64_t offer_id, std::string_view platform,
                                                     std::string_view account, std::string_view external_id);

// After a successful push whose queued images did not all reach the
// marketplace: one WARNING issue IMAGES_PENDING ("offer.sync.images_pending")
// per image still queued, its path "/images/{position}", so the offer says
// how many wait for the next push. Nothing pending: nothing written.
[[nodiscard]] Status publish_images_pending_note(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                                 std::size_t pending);

}  // namespace kx::offers
