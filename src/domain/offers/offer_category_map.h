// domain/offers/offer_category_map.h
//
// The category memory of offer copies: per owner, which category of a target
// platform the seller chose for offers of one category of a source platform
// (`offer_category_map`, one row per owner, source platform, source category
// and target platform; a new choice replaces the old one, rows are never
// deleted here). Category ids are stored and looked up trimmed; platforms are
// compared exactly. The caller holds the connection's lock; one statement
// each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::offers {

// The remembered target category, or none. A blank source category answers
// none without a query. Failures: Database "offer.category_map.read".
[[nodiscard]] Result<std::optional<std::string>> offer_category_map_lookup(sqlite3* connection, std::string_view owner,
                                                                           std::string_view source_platform,
                                                                           std::string_view source_category_id,
                                                                           std::string_view target_platform);

// Inserts the pair, or replaces the target category and `updated_at` of the
// row already there. Either id blank: nothing is written. Failures: Database
// "offer.category_map.upsert".
[[nodiscard]] Status offer_category_map_upsert(sqlite3* connection, std::string_view owner,
                                               std::string_view source_platform, std::string_view source_category_id,
                                               std::string_view target_platform, std::string_view target_category_id,
                                               WallTime now);

}  // namespace kx::offers
