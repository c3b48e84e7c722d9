// integrations/offer_transfer/category_mapping.h
//
// Remembering a category pair from two offers of the register: the source
// offer's category on its platform and the target offer's on its own (the
// category ids their editable documents hold, offer_payload_category_id).
// A later transfer from that source category to that platform then uses the
// target category without being told, and the preview suggests it. Erli
// documents hold no category id, so Erli takes part only as a target of a
// transfer; a pair with a category missing on either side is left alone.
#pragma once

#include <cstdint>

#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::offer_transfer {

// The signed-in owner's two offers loaded (offer_transfer_source_load, the
// source first), then, when both have a category, the pair written under the
// lock "offer.transfer.category_map.remember". Failures: the owner's, the
// two loads', the lock's and the upsert's.
[[nodiscard]] Status offer_category_mapping_remember(Database& database, std::int64_t source_id, std::int64_t target_id,
                                                     WallTime now);

}  // namespace kx::offer_transfer
