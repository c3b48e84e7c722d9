// domain/offers/offer_audit.h
//
// The words of the two traces every change of an offer leaves in the
// change's own transaction (an audit event, aggregate 'OFFER', and for offers
// that live on a marketplace an outbox entry): the event types and the outbox
// operations. Both traces are written by domain/integration_state/
// commerce_events.h, as every register's are.
#pragma once

#include <string_view>

namespace kx::offers {

// Offer event types.
inline constexpr std::string_view kOfferSaved = "OFFER_SAVED";
inline constexpr std::string_view kOfferStatusChanged = "OFFER_STATUS_CHANGED";
inline constexpr std::string_view kOfferDetailsSaved = "OFFER_DETAILS_SAVED";
inline constexpr std::string_view kOfferDraftCreated = "OFFER_DRAFT_CREATED";

// Offer outbox operations.
inline constexpr std::string_view kOutboxUpsert = "UPSERT";
inline constexpr std::string_view kOutboxChangeStatus = "CHANGE_STATUS";

}  // namespace kx::offers
