// integrations/allegro/offer_context.cpp
#include "integrations/allegro/offer_context.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_lookup.h"
#include "integrations/allegro/offer_categories.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_services.h"
#include "support/integration_http.h"
#include "support/json/values.h"
#include "support/unicode.h"

namespace kx::allegro {
namespace {

// Builds the one JSON object with which the editor of an Allegro offer opens: the selected
// category with its parameters, the seller's dictionaries and resources, category suggestions and
// a fixed marketplace list. The offer is read and checked first, then one token serves all the
// requests, which run one after another. List replies are reduced to an array, and a failed list
// becomes an empty one in the reply. Only the offer lookup and its checks, the token and the
// category parameters can fail the whole build; a failed selected category just stays null.
Result<nlohmann::json> fetch_json(const AllegroOfferServices& services, std::string_view token, std::string_view path,
                                  std::string_view send_event, std::string_view body_event,
                                  std::string_view response_event) {
  auto request = TRY(allegro_offer_request(services, "GET", path, token));
  const HttpClient client = allegro_http_client();
  return allegro_offer_send_json(services, client, request, send_event, body_event, response_event);
}

// The elements of the first member of `names` that is an array.
Result<std::vector<nlohmann::json>> fetch_list(const AllegroOfferServices& services, std::string_view token,
                                               std::string_view path, std::initializer_list<std::string_view> names,
                                               std::string_view event) {
  // One event key stands for sending, reading and judging the reply, so the key of a failed list
  // does not tell which of these steps broke.
  auto body = TRY(fetch_json(services, token, path, event, event, event));
  // A member that is present but not an array is passed over and the next name is tried:
  // {"sizeTables": {}, "tables": [...]} gives the elements of "tables". The elements are copied
  // out because `body` ends with this call.
  for (std::string_view name : names)
    if (const nlohmann::json* list = json::json_object_member(body, name); list && list->is_array())
      return list->get<std::vector<nlohmann::json>>();
  // A reply with no array under any of the names counts as a success with nothing in it.
  return std::vector<nlohmann::json>{};
}

// In the reply a failed list and a truly empty one look the same, so code reading it cannot tell
// them apart.
nlohmann::json array_or_empty(Result<std::vector<nlohmann::json>> list) {
  // A failed list was logged when its AppError was made; the editor opens
  // without it.
  if (!list) return nlohmann::json::array();
  // The parentheses matter: with braces the library may take the vector as a single element and
  // produce an array inside an array.
  return nlohmann::json(std::move(*list));
}

// The table is fixed in the code and needs no request, so the same list goes out with every offer.
nlohmann::json marketplaces() {
  struct Marketplace {
    const char* id;
    const char* label;
    const char* currency;
  };
  static constexpr Marketplace kMarketplaces[] = {
      {"allegro-cz", "Allegro Czechy", "CZK"},
      {"allegro-sk", "Allegro Słowacja", "EUR"},
      {"allegro-hu", "Allegro Węgry", "HUF"},
      {"allegro-business-pl", "Allegro Business Polska", "PLN"},
      {"allegro-business-cz", "Allegro Business Czechy", "CZK"},
      {"allegro-business-sk", "Allegro Business Słowacja", "EUR"},
  };
  nlohmann::json list = nlohmann::json::array();
  // The nested braces become a JSON object because each inner pair starts with a text key; a pair
  // starting with anything else would turn the whole entry into an array.
  for (const auto& marketplace : kMarketplaces)
    list.push_back({{"id", marketplace.id}, {"label", marketplace.label}, {"currency", marketplace.currency}});
  return list;
}

// False for absent, empty and blank-only text. A true result also proves that the value is
// present, and the callers rely on this when they dereference it right after.
bool has_visible(const std::optional<std::string>& text) { return text && !utf8_trim(*text).empty(); }

// Picks the category by precedence: the id asked for in the query, then the one in the editable
// payload, then the one in the source payload, and last the category kept on the offer itself. An
// edited category therefore wins over the imported one. When none is found, the caller makes no
// category requests at all.
std::optional<std::string> context_category_id(const AllegroEditorContextQuery& query,
                                               const offers::OfferEditorContext& offer) {
  if (has_visible(query.category_id)) return *query.category_id;
  if (auto id = allegro_offer_category_id(offer.editable_payload)) return id;
  if (auto id = allegro_offer_category_id(offer.source_payload)) return id;
  return offer.offer.category;
}

}  // namespace

std::optional<nlohmann::json> allegro_dictionary_entry(const nlohmann::json& value) {
  const nlohmann::json* id = json::json_object_member(value, "id");
  if (!id || !id->is_string()) return std::nullopt;
  // The id is the starting name, so an entry always has something to show: {"id": "7"} gives the
  // name "7".
  nlohmann::json name = *id;
  // The first of the three that is text wins, in this order: {"id": "7", "label": "A",
  // "description": "B"} gives "A". A "name" that is null or a number does not stop the search, but
  // an empty text does.
  for (std::string_view key : {"name", "label", "description"}) {
    if (const nlohmann::json* text = json::json_object_member(value, key); text && text->is_string()) {
      name = *text;
      break;
    }
  }
  return nlohmann::json{{"id", *id}, {"name", std::move(name)}};
}

// Cuts each element down to its id and a name to show, in the order received. Elements without a
// text id are dropped, so the result can be shorter than Allegro's list.
Result<std::vector<nlohmann::json>> allegro_offer_dictionary_fetch(const AllegroOfferServices& services,
                                                                   std::string_view token, std::string_view path,
                                                                   std::initializer_list<std::string_view> names,
                                                                   std::string_view event) {
  auto values = TRY(fetch_list(services, token, path, names, event));
  std::vector<nlohmann::json> entries;
  entries.reserve(values.size());
  for (const auto& value : values)
    if (auto entry = allegro_dictionary_entry(value)) entries.push_back(std::move(*entry));
  return entries;
}

// Unlike the dictionary fetch, this passes the elements on whole, with all their fields and
// including those without an id.
Result<std::vector<nlohmann::json>> allegro_offer_resource_list_fetch(const AllegroOfferServices& services,
                                                                      std::string_view token, std::string_view path,
                                                                      std::initializer_list<std::string_view> names,
                                                                      std::string_view event) {
  return fetch_list(services, token, path, names, event);
}

Result<nlohmann::json> allegro_offer_editor_context(Database& database, const AllegroOfferServices& services,
                                                    const AllegroEditorContextQuery& query) {
  // The details lookup is used because it brings the editable and source payloads along with the
  // offer, and the choice of category needs both.
  auto offer = TRY(offers::offer_details_lookup(database, "allegro.offer.editor_context.load", query.id));
  if (offer.offer.source_platform != "allegro")
    return fail(AppError::offer("allegro.offer.editor_context.platform", "offer does not belong to Allegro"));
  if (!offer.offer.account_name)
    return fail(AppError::offer("allegro.offer.editor_context.account", "offer has no Allegro account"));
  // Must follow the account check, which guarantees the name dereferenced here. A failure ends the
  // build, since every request below needs the token.
  const std::string token = TRY(allegro_offer_account_token(services, *offer.offer.account_name));

  nlohmann::json reply = nlohmann::json::object();
  // Both category keys get their empty values first, so they are in the reply even when no
  // category is known or its answer holds nothing usable.
  reply["selectedCategory"] = nullptr;
  reply["categoryParameters"] = nlohmann::json::array();
  if (auto category = context_category_id(query, offer)) {
    // The id becomes a path segment, so it is encoded: a "/" in it would otherwise address another
    // resource. The parameters request below extends this same path.
    const std::string segment = "/sale/categories/" + percent_encode_url_component(*category);
    // The selected category is only shown: its failure leaves it null.
    if (auto body = fetch_json(services, token, segment, "allegro.offer.category.send", "allegro.offer.category.body",
                               "allegro.offer.category.response")) {
      // An answer that arrives but has no text id or name gives no entry, and the category stays
      // null just as after a failed request.
      if (auto entry = allegro_category_entry(*body)) reply["selectedCategory"] = std::move(*entry);
    }
    // The parameters shape the whole form: without them the editor cannot open.
    auto parameters =
        TRY(fetch_json(services, token, segment + "/parameters", "allegro.offer.category_parameters.send",
                       "allegro.offer.category_parameters.body", "allegro.offer.category_parameters.response"));
    // Only a failed request stops the build. An answer without a "parameters" array leaves the
    // empty list set above, and the editor still opens.
    if (const nlohmann::json* list = json::json_object_member(parameters, "parameters"); list && list->is_array())
      reply["categoryParameters"] = *list;
  }

  // From here on each list is independent: a failure empties its own key and the next request is
  // still made.
  reply["shippingRates"] = array_or_empty(allegro_offer_dictionary_fetch(
      services, token, "/sale/shipping-rates", {"shippingRates"}, "allegro.offer.shipping_rates"));
  reply["returnPolicies"] =
      array_or_empty(allegro_offer_dictionary_fetch(services, token, "/after-sales-service-conditions/return-policies",
                                                    {"returnPolicies"}, "allegro.offer.return_policies"));
  reply["warranties"] = array_or_empty(allegro_offer_dictionary_fetch(
      services, token, "/after-sales-service-conditions/warranties", {"warranties"}, "allegro.offer.warranties"));
  reply["impliedWarranties"] = array_or_empty(
      allegro_offer_dictionary_fetch(services, token, "/after-sales-service-conditions/implied-warranties",
                                     {"impliedWarranties"}, "allegro.offer.implied_warranties"));
  // Two member names are accepted for this list; "tables" is read only when "sizeTables" is not an
  // array.
  reply["sizeTables"] = array_or_empty(allegro_offer_resource_list_fetch(
      services, token, "/sale/size-tables", {"sizeTables", "tables"}, "allegro.offer.size_tables"));
  reply["sizeTableTemplates"] = array_or_empty(allegro_offer_resource_list_fetch(
      services, token, "/sale/size-tables-templates", {"templates"}, "allegro.offer.size_table_templates"));
  reply["responsiblePersons"] = array_or_empty(allegro_offer_resource_list_fetch(
      services, token, "/sale/responsible-persons", {"responsiblePersons"}, "allegro.offer.responsible_persons"));
  reply["responsibleProducers"] = array_or_empty(allegro_offer_resource_list_fetch(
      services, token, "/sale/responsible-producers", {"responsibleProducers"}, "allegro.offer.responsible_producers"));

  // As in allegro_offer_categories, a phrase that is not blank wins over the parent. Here,
  // however, a failed fetch gives an empty list instead of an error.
  if (has_visible(query.category_query)) {
    reply["categorySuggestions"] =
        array_or_empty(allegro_matching_categories_fetch(services, token, utf8_trim(*query.category_query)));
  } else {
    std::optional<std::string> parent;
    // A blank parent is left unset, so the suggestions are then the top-level categories.
    if (has_visible(query.category_parent_id)) parent = std::string(utf8_trim(*query.category_parent_id));
    reply["categorySuggestions"] = array_or_empty(allegro_categories_fetch(services, token, parent));
  }
  reply["marketplaces"] = marketplaces();
  return reply;
}

}  // namespace kx::allegro
