// integrations/inpost_merchant/offer_categories.h
//
// The InPost merchant category tree for the offer editor, and the selected
// category of its editor context. Requests go once each (no retry) to the
// offer API with Accept "application/json" and Accept-Language "pl".
//
// Browsing asks GET /v1/categories[/{parent}]?depth=N for N = 1..10 until a
// reply gives a non-empty list of nodes: a reply with another status, a
// body that is no JSON or one without usable nodes only moves on to the
// next depth; only a failure before any reply fails the call. Nodes are
// {"id", "name", "leaf", "path", "children"} (offers.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::inpost_merchant {

struct InpostMerchantOfferServices;

// The node of a category reply: the body itself, else its "data", else its
// "category", each normalised; none when none of them is a node.
std::optional<nlohmann::json> inpost_merchant_category_from_response(const nlohmann::json& body);

// The owner's offer (read under "inpost_merchant.categories.load") must be
// an InPost merchant offer with an account; the children of the trimmed
// `parent_id` (the top of the tree when absent or blank).
[[nodiscard]] Result<std::vector<nlohmann::json>> inpost_merchant_offer_categories(
    Database& database, const InpostMerchantOfferServices& services, std::int64_t id,
    const std::optional<std::string>& parent_id);

// {"selectedCategory": node or null}: GET /v1/categories/{trimmed id} when
// `category_id` is not blank, every failure of that request giving null.
// The offer is read under "inpost_merchant.editor_context.load".
[[nodiscard]] Result<nlohmann::json> inpost_merchant_offer_editor_context(
    Database& database, const InpostMerchantOfferServices& services, std::int64_t id,
    const std::optional<std::string>& category_id);

}  // namespace kx::inpost_merchant
