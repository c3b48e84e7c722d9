// domain/offers/offer_lookup.h
//
// The reads of one offer that the marketplace editor steps make before
// their requests: the signed-in owner, the lock taken under the step's own
// key, the repository read, and the lock released again before anything
// goes to a marketplace.
#pragma once

#include <cstdint>
#include <string_view>

#include "domain/offers/offer_records.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::offers {

// offer_repo_get of the owner's offer; the lock's failure under `lock_event`.
[[nodiscard]] Result<OfferRecord> offer_lookup(Database& database, std::string_view lock_event, std::int64_t id);

// offer_details_payloads_load the same way.
[[nodiscard]] Result<OfferEditorContext> offer_details_lookup(Database& database, std::string_view lock_event,
                                                              std::int64_t id);

}  // namespace kx::offers
