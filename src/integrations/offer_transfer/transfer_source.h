// integrations/offer_transfer/transfer_source.h
//
// The source offer of a transfer, a preview or a remembered category pair:
// its record and its two documents, read under the database lock in one
// step. An offer whose marketplace details were never loaded has no document
// to copy from and fails ("marketplace offer details have not been loaded").
#pragma once

#include <cstdint>
#include <string_view>

#include "domain/offers/offer_records.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::offer_transfer {

struct TransferSource {
  offers::OfferRecord record;
  offers::OfferEditorContext details;  // editable_payload: the pending document, else the source one
};

// Takes the lock under "offer.transfer.load" (Database, "poisoned lock:
// another task failed inside"), reads the offer with offer_repo_get and its
// documents with offer_details_payloads_load, and releases the lock; their
// failures come back unchanged.
[[nodiscard]] Result<TransferSource> offer_transfer_source_load(Database& database, std::string_view owner,
                                                                std::int64_t id);

}  // namespace kx::offer_transfer
