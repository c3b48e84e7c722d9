/*
 * Asks the merchant platform for the organisations a token can see and picks one readable name
 * from the reply. The list is accepted as a bare array or under "items" or "data". The
 * organisation whose id equals the login is preferred, and the first one stands in when there is
 * no match or the match has no usable name. Failures along the way end in an empty result without
 * a reason.
 */
#include "integrations/inpost_merchant/account_display.h"

#include <nlohmann/json.hpp>

#include "support/integration_http.h"
#include "support/unicode.h"

namespace kx::inpost_merchant {
namespace {

// A name that is absent, not a string or blank after trimming counts as none, so the caller can go
// on to its fallback.
std::optional<std::string> usable_name(const nlohmann::json& item) {
  auto name = item.find("name");
  if (name == item.end() || !name->is_string()) return std::nullopt;
  std::string trimmed(utf8_trim(name->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> inpost_merchant_account_display_name(const HttpClient& client, std::string_view api_base,
                                                                std::string_view token, std::string_view login) {
  auto headers = integration_http_headers(token, "application/json", std::nullopt, std::nullopt);
  if (!headers) return std::nullopt;
  HttpRequest request;
  request.url = std::string(api_base) + "/account/v1/organizations";
  request.headers = std::move(*headers);
  auto response = client.send(request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  // With exceptions switched off, a body that is not JSON comes back as a discarded value, tested
  // next.
  auto root = nlohmann::json::parse(response->body, nullptr, false);
  if (root.is_discarded()) return std::nullopt;
  // Points into `root` rather than copying the list, so `root` has to stay alive and unchanged
  // below.
  const nlohmann::json* items = nullptr;
  if (root.is_array())
    items = &root;
  else if (root.is_object() && root.contains("items") && root["items"].is_array())
    items = &root["items"];
  else if (root.is_object() && root.contains("data") && root["data"].is_array())
    items = &root["data"];
  if (!items) return std::nullopt;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id != item.end() && id->is_string() && id->get_ref<const std::string&>() == login) {
      if (auto name = usable_name(item)) return name;
      // A match without a usable name ends the search but not the lookup: the first organisation
      // is still tried.
      break;
    }
  }
  // The empty check comes first because indexing an empty array is not allowed.
  if (items->empty() || !(*items)[0].is_object()) return std::nullopt;
  return usable_name((*items)[0]);
}

}  // namespace kx::inpost_merchant
