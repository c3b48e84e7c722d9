#include "integrations/inpost_shipx/account_display.h"

#include "integrations/inpost_shipx/records.h"
#include "support/integration_http.h"
#include "support/json/json.h"

namespace kx::shipx {

std::optional<std::string> shipx_account_display_name(const HttpClient& client, std::string_view api_base,
                                                      std::string_view token) {
  auto headers = integration_http_headers(token, "application/json", std::nullopt, std::nullopt);
  if (!headers) return std::nullopt;
  HttpRequest request;
  request.url = std::string(api_base) + "/v1/organizations";
  request.headers = std::move(*headers);
  auto response = client.send(request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto list = json::from_bytes<ShipxOrgList>(response->body);
  if (!list || list->items.empty()) return std::nullopt;
  return list->items.front().name;
}

}  // namespace kx::shipx
