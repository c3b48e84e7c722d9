// integrations/offer_transfer/category_mapping.cpp
#include "integrations/offer_transfer/category_mapping.h"

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_category_map.h"
#include "integrations/offer_transfer/transfer_fields.h"
#include "integrations/offer_transfer/transfer_source.h"

namespace kx::offer_transfer {

// Loads two offers of the current owner, takes the category id out of each one's editable document
// and stores the two ids together with their platforms; the first step that fails returns its
// error and nothing is written.
Status offer_category_mapping_remember(Database& database, std::int64_t source_id, std::int64_t target_id,
                                       WallTime now) {
  const std::string owner = TRY(account_current_owner(database));
  const TransferSource source = TRY(offer_transfer_source_load(database, owner, source_id));
  const TransferSource target = TRY(offer_transfer_source_load(database, owner, target_id));
  const auto source_category =
      offer_payload_category_id(source.record.source_platform, source.details.editable_payload);
  const auto target_category =
      offer_payload_category_id(target.record.source_platform, target.details.editable_payload);
  // A missing category counts as success, so the caller gets no error, and the lock is not taken.
  if (!source_category || !target_category) return {};
  // Taken once both loads have returned, so this function holds the lock for the write alone;
  // `locked` keeps it until the upsert has finished.
  auto locked = TRY(db_lock_connection(database, "offer.transfer.category_map.remember"));
  return offers::offer_category_map_upsert(locked.connection, owner, source.record.source_platform, *source_category,
                                           target.record.source_platform, *target_category, now);
}

}  // namespace kx::offer_transfer
