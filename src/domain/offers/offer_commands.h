// domain/offers/offer_commands.h
//
// The quick commands on single offers of the register, run on the calling
// (event-loop) thread under the Database lock:
//   save_offer           input SaveOfferInput -> the saved offer's id
//   change_offer_status  id, status           -> null
//   delete_offer         id                   -> null
// Failures reach the interface as "i18n:" and the kind's code.
//
// The form save builds a manual DRAFT, LOCAL_ONLY model from the input
// (title and sku trimmed; EAN, category, brand and description trimmed, a
// blank one absent; currency, tax rate and condition trimmed and in ASCII
// capitals; the price rounded to hundredths, halves away from zero, a
// non-finite one 0) and stores it with offer_repo_save, which keeps an
// existing offer's status and marketplace identity.
//
// A status change follows offer_status_transition_allowed; READY and ACTIVE
// need no stored issue of severity ERROR (any letter case), ACTIVE a
// positive price. It raises the revision, makes the offer LOCAL_ONLY
// (manual) or PENDING, writes OFFER_STATUS_CHANGED and, for a marketplace
// offer, a CHANGE_STATUS outbox entry at the new revision; all in one
// transaction. No expected revision is checked.
//
// Only an offer no marketplace holds can be deleted: a manual DRAFT, or a
// marketplace offer without a marketplace id in any status (the status of a
// platform draft is what its document maps to: an Erli draft reads as
// PAUSED). Its pending outbox entries, its queued images and its create
// journal go with it, its audit events stay. While a create of the offer is
// under way it fails with "err_offer_create_in_progress".
#pragma once

namespace kx {
class Router;
void register_offer_commands(Router& router);
}  // namespace kx
