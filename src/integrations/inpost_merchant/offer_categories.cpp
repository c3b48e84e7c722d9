// integrations/inpost_merchant/offer_categories.cpp
#include "integrations/inpost_merchant/offer_categories.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_lookup.h"
#include "integrations/inpost_merchant/offer_calls.h"
#include "integrations/inpost_merchant/offers.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

// Fetches category nodes for browsing and the one selected category for the editor context. Both
// entry points first resolve the offer to an organisation and its token, then trim the given id,
// build the request with the same helper and normalise what comes back. They treat trouble
// differently: browsing goes on to a larger depth after an unusable reply and returns an error for
// a failed send, while the editor context keeps a null category once the organisation is known.
constexpr std::size_t kLoggedBodyChars = 700;
constexpr int kDeepestLevel = 10;

struct Organisation {
  std::string name;
  std::string token;
};

// The platform and the account are checked before the token is requested, so an offer of another
// platform or without an account stops here with no call to the token source.
Result<Organisation> organisation_of(Database& database, const InpostMerchantOfferServices& services,
                                     std::string_view lock_event, std::int64_t id) {
  auto offer = TRY(offers::offer_lookup(database, lock_event, id));
  TRY_STATUS(inpost_merchant_require_platform(offer.source_platform));
  std::string name = TRY(inpost_merchant_offer_external_id(offer.account_name, "account"));
  std::string token = TRY(inpost_merchant_offer_token(services, name));
  return Organisation{std::move(name), std::move(token)};
}

// Blank text and absent text both come back as none, so the callers have one case to test: "  "
// gives none and " 12 " gives "12".
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = utf8_trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<HttpRequest> category_request(const InpostMerchantOfferServices& services, std::string_view token,
                                     const std::optional<std::string>& category, std::string query) {
  HttpRequest request;
  request.url = services.offer_api_base + "/v1/categories";
  // The id is one path segment; encoding keeps a slash or question mark inside it from changing
  // the path.
  if (category) request.url += "/" + percent_encode_url_component(*category);
  // The query is appended as it stands, so the caller supplies the leading question mark, or an
  // empty string for no query.
  request.url += query;
  request.headers = TRY(integration_http_headers(token, "application/json", std::nullopt, std::nullopt));
  request.headers.push_back(HttpHeader{"Accept-Language", "pl"});
  return request;
}

// The first array among: "children", "/data/0/children", "/category/
// children", "data", "categories", the body itself.
const nlohmann::json* node_list(const nlohmann::json& body) {
  // The pointer refers into the value passed in, so the body must outlive the list found in it.
  auto array_member = [](const nlohmann::json& value, const char* name) -> const nlohmann::json* {
    if (!value.is_object()) return nullptr;
    auto found = value.find(name);
    return found != value.end() && found->is_array() ? &*found : nullptr;
  };
  // The first array found wins even when it is empty: a reply with "children": [] and a filled
  // "categories" gives the empty list, and the caller then goes on to the next depth.
  if (auto* list = array_member(body, "children")) return list;
  if (body.is_object()) {
    // An empty array has no front(), hence the emptiness test. For
    // {"data":[{"id":"a","children":[]}]} the inner array is taken; for {"data":[{"id":"a"}]} this
    // step finds nothing and the "data" array itself is taken below.
    if (auto data = body.find("data"); data != body.end() && data->is_array() && !data->empty())
      if (auto* list = array_member(data->front(), "children")) return list;
    if (auto category = body.find("category"); category != body.end())
      if (auto* list = array_member(*category, "children")) return list;
  }
  if (auto* list = array_member(body, "data")) return list;
  if (auto* list = array_member(body, "categories")) return list;
  if (body.is_array()) return &body;
  return nullptr;
}

}  // namespace

std::optional<nlohmann::json> inpost_merchant_category_from_response(const nlohmann::json& body) {
  // Wrappers are looked at only when the body itself is no node. A wrapper that is present but
  // does not normalise does not stop the search: "category" is still tried after an unusable
  // "data".
  if (auto node = inpost_merchant_category_normalize(body)) return node;
  if (body.is_object()) {
    for (const char* name : {"data", "category"}) {
      auto found = body.find(name);
      if (found == body.end()) continue;
      if (auto node = inpost_merchant_category_normalize(*found)) return node;
    }
  }
  return std::nullopt;
}

Result<std::vector<nlohmann::json>> inpost_merchant_offer_categories(Database& database,
                                                                     const InpostMerchantOfferServices& services,
                                                                     std::int64_t id,
                                                                     const std::optional<std::string>& parent_id) {
  const Organisation organisation = TRY(organisation_of(database, services, "inpost_merchant.categories.load", id));
  const std::optional<std::string> parent = trimmed_or_none(parent_id);
  const std::string parent_text = parent.value_or("");
  const HttpClient client = TRY(integration_http_client());
  // Each round asks for the same parent with a larger depth, and the first usable list ends the
  // loop. When no reply holds usable nodes, all ten requests are made before the empty list below
  // is returned. A failed send at any depth ends the call with an error.
  for (int depth = 1; depth <= kDeepestLevel; ++depth) {
    auto request = TRY(category_request(services, organisation.token, parent, "?depth=" + std::to_string(depth)));
    auto response = client.send(request);
    if (!response)
      return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.categories.send",
                                      std::move(response).error()));
    const nlohmann::json body = inpost_merchant_reply_json_or_empty(*response);
    // Error statuses are not passed to the caller; if all ten depths give one, the result is an
    // empty list, the same as for a category without children.
    if (response->status < 200 || response->status > 299) continue;
    // The cut keeps log lines short, and counting UTF-8 characters rather than bytes avoids
    // splitting a letter such as ł at the end.
    const std::string logged = std::string(utf8_first_chars(body.dump(), kLoggedBodyChars));
    app_log("INFO", "offers.categories.inpost_merchant", "raw parent=" + parent_text + " body=" + logged);
    const nlohmann::json* nodes = node_list(body);
    if (!nodes) continue;
    auto normalised = inpost_merchant_category_list_normalize(nodes->get<std::vector<nlohmann::json>>());
    // Emptiness is tested after normalising, so a list whose raw entries all turn out unusable
    // also leads to the next depth.
    if (normalised.empty()) continue;
    app_log("INFO", "offers.categories.inpost_merchant",
            "raw parent=" + parent_text + " depth=" + std::to_string(depth) + " body=" + logged);
    return normalised;
  }
  return std::vector<nlohmann::json>{};
}

Result<nlohmann::json> inpost_merchant_offer_editor_context(Database& database,
                                                            const InpostMerchantOfferServices& services,
                                                            std::int64_t id,
                                                            const std::optional<std::string>& category_id) {
  // Failures up to here do reach the caller, unlike those of the category request: a failed lookup
  // or a missing token is an error, not a null category.
  const Organisation organisation = TRY(organisation_of(database, services, "inpost_merchant.editor_context.load", id));
  // Set up front so that the early returns below hand back the same shape, with the key present
  // and null.
  nlohmann::json reply = {{"selectedCategory", nullptr}};
  const std::optional<std::string> category = trimmed_or_none(category_id);
  if (!category) return reply;
  // The selected category is only shown: every failure below leaves it
  // null (the AppErrors made on the way are logged).
  auto request = category_request(services, organisation.token, category, "");
  if (!request) return reply;
  auto client = integration_http_client();
  if (!client) return reply;
  auto response = client->send(*request);
  if (!response) {
    (void)app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.category.details.send",
                              std::move(response).error());  // logged when made; the reply stays null
    return reply;
  }
  const nlohmann::json body = inpost_merchant_reply_json_or_empty(*response);
  if (response->status < 200 || response->status > 299) {
    (void)inpost_merchant_http_error("inpost_merchant.category.details.response",
                                     static_cast<std::uint16_t>(response->status), body);  // logged when made
    return reply;
  }
  if (auto node = inpost_merchant_category_from_response(body)) reply["selectedCategory"] = std::move(*node);
  return reply;
}

}  // namespace kx::inpost_merchant
