// integrations/offer_transfer/transfer_commands.h
//
// The offer transfer commands of the interface, each a task (the transfer
// waits on image downloads and uploads; the other two share its loads):
//   preview_offer_transfer           sourceId, targetPlatform -> the preview (transfer_preview.h)
//   transfer_offer_to_platform       input TransferOfferInput -> OfferTransferResult (transfer_run.h)
//   remember_offer_category_mapping  sourceId, targetId       -> null (category_mapping.h)
// Failures reach the interface as "i18n:" and the kind's code. The database
// lock is held for one local step at a time, never across a request.
#pragma once

namespace kx {
class Router;
void register_offer_transfer_commands(Router& router);
}  // namespace kx
