// domain/orders/image_cache.h
//
// Pictures of order lines for the synchronisations that save orders: a
// local offer's primary image, then the cache of what the marketplace said
// (offer_image_cache: one entry per owner and offer id; an empty image_url
// records that the marketplace had none). An entry is fresh for 86,400 s
// after it was written; stored times are RFC 3339 UTC texts of one form and
// are compared as text. None of these reports a failure: a database error
// yields fewer entries, a failed write leaves the cache as it was.
// The caller holds the Database lock; each lookup is one statement.
#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/time.h"

namespace kx::orders {

// Key (offer id, SKU or EAN of a line) -> the primary image of a local offer
// of the owner whose external_offer_id, sku or ean equals it exactly; only
// keys with a non-empty picture. When several offers match a key, the first
// row read wins.
std::map<std::string, std::string> offer_primary_images_lookup(sqlite3* connection, std::string_view owner,
                                                               std::span<const std::string> keys);

// Offer id -> picture for the ids with a fresh entry; an entry without a
// picture (none) means the marketplace had none: do not ask again yet.
std::map<std::string, std::optional<std::string>> offer_image_cache_get_fresh(sqlite3* connection,
                                                                              std::string_view owner,
                                                                              std::span<const std::string> offer_ids,
                                                                              WallTime now);

// Writes (or replaces) the entry with fetched_at = now; no picture is
// written as the empty text. A failed write is logged (WARN
// "order.images.cache") and otherwise dropped: the picture is fetched again.
void offer_image_cache_put(sqlite3* connection, std::string_view owner, std::string_view offer_id,
                           const std::optional<std::string>& image_url, WallTime now);

}  // namespace kx::orders
