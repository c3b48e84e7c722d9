// integrations/allegro/offer_context.h
//
// The Allegro editor context of an offer: everything beside the offer that
// the editor offers as choices, fetched afresh on every call, one request
// after another:
//   1. the selected category     GET /sale/categories/{id}             null on any failure
//   2. its parameters            GET /sale/categories/{id}/parameters  a failure fails the call
//   3. eight choice lists (shipping rates, return policies, warranties,
//      implied warranties, size tables, size-table templates, responsible
//      persons, responsible producers)                                  [] on any failure
//   4. category suggestions (offer_categories.h)                      [] on any failure
// plus the fixed list of Allegro's other marketplaces. Without a category
// id neither category request is sent. A tolerated failure has still made
// (and so logged) its AppError.
#pragma once

#include <cstdint>
#include <initializer_list>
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

// {"id", "name"}: the text "id" and the first text of "name", "label",
// "description" (else the id); none without a text "id".
std::optional<nlohmann::json> allegro_dictionary_entry(const nlohmann::json& value);

// GET {api}{path}; of a JSON object reply the first member of `names` that
// is an array (a member of another kind is passed over), else []. `event`
// (a literal) keys every failure stage. The dictionary fetch maps each
// element through allegro_dictionary_entry; the resource fetch keeps them
// as Allegro sent them.
[[nodiscard]] Result<std::vector<nlohmann::json>> allegro_offer_dictionary_fetch(
    const AllegroOfferServices& services, std::string_view token, std::string_view path,
    std::initializer_list<std::string_view> names, std::string_view event);
[[nodiscard]] Result<std::vector<nlohmann::json>> allegro_offer_resource_list_fetch(
    const AllegroOfferServices& services, std::string_view token, std::string_view path,
    std::initializer_list<std::string_view> names, std::string_view event);

struct AllegroEditorContextQuery {
  std::int64_t id = 0;
  std::optional<std::string> category_id;         // used untrimmed when not blank
  std::optional<std::string> category_query;      // suggestions: matches of the trimmed phrase
  std::optional<std::string> category_parent_id;  // else the children of this one
};

// The twelve-member reply object. The offer (with its documents, under
// "allegro.offer.editor_context.load") must be an Allegro offer
// ("allegro.offer.editor_context.platform") with an account
// ("allegro.offer.editor_context.account"), both kind Offer. The category
// is the first of: a non-blank `category_id`, the category of the pending
// document, of the source document, the offer's stored category.
[[nodiscard]] Result<nlohmann::json> allegro_offer_editor_context(Database& database,
                                                                  const AllegroOfferServices& services,
                                                                  const AllegroEditorContextQuery& query);

}  // namespace kx::allegro
