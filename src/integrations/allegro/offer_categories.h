// integrations/allegro/offer_categories.h
//
// Allegro's category tree for the offer editor: the children of a category
// (or the top level), the categories whose names match a phrase, and the
// entry {"id", "name", "path", "leaf"} the editor shows for each. The
// editor context (offer_context.h) reuses the two fetches for its
// suggestions and the entry for its selected category.
//
// Both fetches go through the offer-side request sequence of
// offer_services.h (GET, token, retries; body read as JSON before the
// status is judged) under their own keys:
//   GET /sale/categories[?parent.id=]          "allegro.offer.categories.{send,body,response}"
//   GET /sale/matching-categories?name=        "allegro.offer.matching_categories.{send,body,response}"
// A reply without a recognisable list is an empty list, never a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::allegro {

struct AllegroOfferServices;

// None unless `value` is an object with a text "id" and a text "name".
// "path": the text "name"s of the object elements of its "path" array,
// joined with " / " (others skipped); "leaf": a boolean "leaf", else false.
std::optional<nlohmann::json> allegro_category_entry(const nlohmann::json& value);
// The entries of `values` in order, those that give none left out.
std::vector<nlohmann::json> allegro_category_entries(const std::vector<nlohmann::json>& values);

// The list under "matchingCategories", else "categories": the first of the
// two that is present decides, and it must be an array.
[[nodiscard]] Result<std::vector<nlohmann::json>> allegro_matching_categories_fetch(
    const AllegroOfferServices& services, std::string_view token, std::string_view phrase);
// The list under "categories"; "parent.id" only when a parent is given.
[[nodiscard]] Result<std::vector<nlohmann::json>> allegro_categories_fetch(const AllegroOfferServices& services,
                                                                           std::string_view token,
                                                                           const std::optional<std::string>& parent);

// The categories the editor asks for an Allegro offer: the owner's offer
// read under "allegro.offer.categories.load"; it must be an Allegro offer
// ("allegro.offer.categories.platform") with an account
// ("allegro.offer.categories.account"), both kind Offer; the account's
// token; then the matches of the trimmed `query` when it is not blank,
// else the children of the trimmed `parent_id` (the top level when it is
// absent or blank).
[[nodiscard]] Result<std::vector<nlohmann::json>> allegro_offer_categories(Database& database,
                                                                           const AllegroOfferServices& services,
                                                                           std::int64_t id,
                                                                           const std::optional<std::string>& parent_id,
                                                                           const std::optional<std::string>& query);

}  // namespace kx::allegro
