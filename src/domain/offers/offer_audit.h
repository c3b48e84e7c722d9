// domain/offers/offer_audit.h
//
// The two traces every change of an offer leaves in the change's own
// transaction: an audit event in `commerce_events` (aggregate 'OFFER';
// written once, never updated) and, for offers that live on a marketplace,
// an outbox entry in `integration_outbox` that says the change is still to
// be sent there. The entry's key is "offer:{id}:{revision}:{operation}"
// with the offer's revision after the change, so each change has one entry
// and repeating a change at the same revision adds nothing (the existing
// entry is left exactly as it is). Both run on the held connection inside
// the caller's open transaction; a failure fails the caller's change.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/app_error.h"
#include "support/time.h"

namespace kx::offers {

// Offer event types.
inline constexpr std::string_view kOfferSaved = "OFFER_SAVED";
inline constexpr std::string_view kOfferStatusChanged = "OFFER_STATUS_CHANGED";
inline constexpr std::string_view kOfferDetailsSaved = "OFFER_DETAILS_SAVED";
inline constexpr std::string_view kOfferDraftCreated = "OFFER_DRAFT_CREATED";

// Offer outbox operations.
inline constexpr std::string_view kOutboxUpsert = "UPSERT";
inline constexpr std::string_view kOutboxChangeStatus = "CHANGE_STATUS";

// Database "offer.audit.insert" on failure.
[[nodiscard]] Status offer_audit_insert(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                        std::string_view event_type, std::string_view payload_json, WallTime now);

// "offer:42:3:UPSERT".
std::string offer_outbox_key(std::int64_t offer_id, std::int64_t revision, std::string_view operation);

// A PENDING entry with 0 attempts, unless (owner, platform, key) exists.
// Database "offer.outbox.insert" on failure.
[[nodiscard]] Status offer_outbox_enqueue(sqlite3* connection, std::string_view owner, std::string_view platform,
                                          std::int64_t offer_id, std::string_view operation, std::int64_t revision,
                                          std::string_view payload_json, WallTime now);

}  // namespace kx::offers
