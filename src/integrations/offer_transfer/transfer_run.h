// integrations/offer_transfer/transfer_run.h
//
// Copying one offer of the register to one platform, once per seller
// account named: each copy is a new local draft of the target platform,
// given the source's fields converted to that platform (the options decide
// description, images, price, quantity, tax rate, handling time and safety
// data), its images brought over as the target allows, and saved through the
// platform's adapter. Copies stay drafts; publishing them is a separate step.
//
// Images, by the image mode and the target's capabilities:
//   NONE                                   nothing (the options emptied them)
//   COPY_URLS to a target taking addresses the copy keeps the source addresses
//   otherwise, target needing a published offer (InPost merchant)
//                                          the first maxImages addresses are
//                                          queued in offer_pending_images and
//                                          the copy's list is emptied
//   otherwise, target taking uploads (Allegro)
//                                          each distinct address (the list,
//                                          then the description's images) is
//                                          fetched and uploaded; the list keeps
//                                          the uploaded ones, replaced by their
//                                          new addresses; an image that fails
//                                          is logged and dropped, never the copy
//   otherwise (Erli)                       the copy keeps the source addresses
//
// Accounts are copied one after the other; a failed copy is logged
// ("account_failed"), listed in `failed` with its interface text and leaves
// what it made (the draft, queued rows, uploaded images); its image counts
// are not added. The category used (given, or remembered for the source
// category and this platform pair when none is given) is remembered again
// once a copy exists. With no copy at all the run fails with Offer
// "offer.transfer.failed" (the first failure's interface text, or "no target
// account selected"). The database lock is taken only around the source
// load, the category lookup, the image queue and the category write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/offers/offer_records.h"
#include "integrations/offer_transfer/transfer_editor.h"
#include "integrations/offer_transfer/transfer_fields.h"
#include "integrations/offer_transfer/transfer_input.h"
#include "support/app_error.h"
#include "support/json/reply_writer.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::offer_transfer {

struct TransferCreated {
  std::int64_t offer_id = 0;
  std::string account_name;
  bool operator==(const TransferCreated&) const = default;
};

struct TransferFailed {
  std::string account_name;
  std::string detail;  // "i18n:" and the failure's code
  bool operator==(const TransferFailed&) const = default;
};

struct OfferTransferResult {
  std::vector<TransferCreated> created;
  std::vector<TransferFailed> failed;
  std::uint64_t uploaded_images = 0;
  std::uint64_t queued_images = 0;
  offers::OfferEditorContext details;  // of the first created copy, as loaded after its save
};

// The options applied to the fields, in this order: the description parts
// (NONE: none; TEXT_ONLY or images NONE: the markup parts only), the images
// (NONE: none), the price (copyPrice: times 1 + markup / 100, a factor below
// 0 or not a number taken as 0, rounded to hundredths halves away from zero;
// otherwise 0), the quantity (a given override, a negative one as 0), and
// tax rate, handling time and safety data dropped when not copied.
OfferTransferFields offer_transfer_apply_options(OfferTransferFields fields, const TransferOptions& options);

[[nodiscard]] Result<OfferTransferResult> offer_transfer_run(Database& database, const OfferTransferEditor& editor,
                                                             const TransferOfferInput& input, Clock& clock);

// {"created": [{"offerId", "accountName"}], "failed": [{"accountName",
// "detail"}], "uploadedImages", "queuedImages", "details": {"offer",
// "sourcePayload", "editablePayload"}}, in this order.
void write_offer_transfer_result_json(const OfferTransferResult& result, kx::json::ReplyWriter& out);

}  // namespace kx::offer_transfer
