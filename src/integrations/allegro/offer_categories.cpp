// integrations/allegro/offer_categories.cpp
#include "integrations/allegro/offer_categories.h"

#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_lookup.h"
#include "integrations/allegro/offer_services.h"
#include "support/integration_http.h"
#include "support/json/values.h"
#include "support/unicode.h"

namespace kx::allegro {
namespace {

// The entries of the first present member of `names`, when it is an array.
std::vector<nlohmann::json> listed_entries(const nlohmann::json& body, std::initializer_list<std::string_view> names) {
  // A present member ends the search even when it is not an array: {"matchingCategories": {},
  // "categories": [...]} gives an empty list, and the second name is not tried.
  for (std::string_view name : names) {
    const nlohmann::json* list = json::json_object_member(body, name);
    if (!list) continue;
    if (!list->is_array()) return {};
    // The array is borrowed by reference and not copied; `body` belongs to the caller and outlives
    // the call.
    return allegro_category_entries(list->get_ref<const nlohmann::json::array_t&>());
  }
  return {};
}

}  // namespace

std::optional<nlohmann::json> allegro_category_entry(const nlohmann::json& value) {
  const nlohmann::json* id = json::json_object_member(value, "id");
  const nlohmann::json* name = json::json_object_member(value, "name");
  // A numeric id is refused and not converted, so {"id": 12, "name": "Buty"} gives no entry.
  if (!id || !id->is_string() || !name || !name->is_string()) return std::nullopt;
  std::string path;
  if (const nlohmann::json* steps = json::json_object_member(value, "path"); steps && steps->is_array()) {
    // A flag is used instead of testing `path` for emptiness, because a first step with an empty
    // name leaves `path` empty and the next one still needs its separator. It changes only when a
    // name is added, so steps "A", one without a name, and "C" give "A / C".
    bool first = true;
    for (const auto& step : *steps) {
      const nlohmann::json* step_name = json::json_object_member(step, "name");
      if (!step_name || !step_name->is_string()) continue;
      if (!first) path += " / ";
      path += step_name->get_ref<const std::string&>();
      first = false;
    }
  }
  const nlohmann::json* leaf = json::json_object_member(value, "leaf");
  nlohmann::json entry = nlohmann::json::object();
  entry["id"] = *id;
  entry["name"] = *name;
  // The key is written even without any steps, as an empty text, so a reader of the entry can
  // count on all four keys.
  entry["path"] = std::move(path);
  // The type is checked before the value is read, since get<bool> throws on another type. A text
  // "true" therefore counts as false.
  entry["leaf"] = leaf && leaf->is_boolean() && leaf->get<bool>();
  return entry;
}

std::vector<nlohmann::json> allegro_category_entries(const std::vector<nlohmann::json>& values) {
  std::vector<nlohmann::json> entries;
  entries.reserve(values.size());
  for (const auto& value : values)
    if (auto entry = allegro_category_entry(value)) entries.push_back(std::move(*entry));
  return entries;
}

Result<std::vector<nlohmann::json>> allegro_matching_categories_fetch(const AllegroOfferServices& services,
                                                                      std::string_view token, std::string_view phrase) {
  // The phrase becomes a query value, so it is encoded: a raw "&" or "#" in it would end the value
  // early.
  const std::string path = "/sale/matching-categories?name=" + percent_encode_url_component(phrase);
  auto request = TRY(allegro_offer_request(services, "GET", path, token));
  const HttpClient client = allegro_http_client();
  auto body = TRY(allegro_offer_send_json(services, client, request, "allegro.offer.matching_categories.send",
                                          "allegro.offer.matching_categories.body",
                                          "allegro.offer.matching_categories.response"));
  return listed_entries(body, {"matchingCategories", "categories"});
}

Result<std::vector<nlohmann::json>> allegro_categories_fetch(const AllegroOfferServices& services,
                                                             std::string_view token,
                                                             const std::optional<std::string>& parent) {
  std::string path = "/sale/categories";
  // A parent that is present but empty would still add "?parent.id=" with no value.
  // allegro_offer_categories avoids this by passing none for a blank parent.
  if (parent) path += "?parent.id=" + percent_encode_url_component(*parent);
  auto request = TRY(allegro_offer_request(services, "GET", path, token));
  const HttpClient client = allegro_http_client();
  auto body = TRY(allegro_offer_send_json(services, client, request, "allegro.offer.categories.send",
                                          "allegro.offer.categories.body", "allegro.offer.categories.response"));
  return listed_entries(body, {"categories"});
}

Result<std::vector<nlohmann::json>> allegro_offer_categories(Database& database, const AllegroOfferServices& services,
                                                             std::int64_t id,
                                                             const std::optional<std::string>& parent_id,
                                                             const std::optional<std::string>& query) {
  // The platform and account checks come before the token is requested, so an offer that fails
  // them costs no token lookup and no request to Allegro.
  auto offer = TRY(offers::offer_lookup(database, "allegro.offer.categories.load", id));
  if (offer.source_platform != "allegro")
    return fail(AppError::offer("allegro.offer.categories.platform", "offer does not belong to Allegro"));
  if (!offer.account_name)
    return fail(AppError::offer("allegro.offer.categories.account", "offer has no Allegro account"));
  // The account name may be dereferenced here only because the check above has returned when it is
  // absent.
  const std::string token = TRY(allegro_offer_account_token(services, *offer.account_name));
  // The phrase wins over the parent: with query " buty " and parent "5" only the matches of "buty"
  // are fetched. A query of blanks falls through to the parent.
  if (query) {
    // The trimmed phrase is a view into `query`, which stays alive for the whole fetch, so no copy
    // is made.
    const std::string_view phrase = utf8_trim(*query);
    if (!phrase.empty()) return allegro_matching_categories_fetch(services, token, phrase);
  }
  std::optional<std::string> parent;
  if (parent_id) {
    const std::string_view trimmed = utf8_trim(*parent_id);
    // A blank parent leaves `parent` unset, which is what makes the fetch ask for the top level.
    if (!trimmed.empty()) parent = std::string(trimmed);
  }
  return allegro_categories_fetch(services, token, parent);
}

}  // namespace kx::allegro
