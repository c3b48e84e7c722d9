// integrations/offer_transfer/transfer_source.cpp
#include "integrations/offer_transfer/transfer_source.h"

#include "db/database.h"
#include "domain/offers/offer_repository.h"

namespace kx::offer_transfer {

// Both reads share one lock, so no other holder of it can change the offer between record and
// documents; a failed read returns at once and releases it.
Result<TransferSource> offer_transfer_source_load(Database& database, std::string_view owner, std::int64_t id) {
  auto locked = TRY(db_lock_connection(database, "offer.transfer.load"));
  TransferSource source;
  source.record = TRY(offers::offer_repo_get(locked.connection, owner, id));
  source.details = TRY(offers::offer_details_payloads_load(locked.connection, owner, id));
  return source;
}

}  // namespace kx::offer_transfer
