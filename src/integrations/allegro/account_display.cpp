#include "integrations/allegro/account_display.h"

#include <nlohmann/json.hpp>

#include "integrations/allegro/orders.h"
#include "support/integration_http.h"

namespace kx::allegro {
namespace {

// The /me reply as far as a name needs it: optional strings "login" and
// "companyName" and an optional object "company" with an optional string
// "name"; a member of another type makes the reply unreadable.
std::optional<std::string> display_name_of_me(std::string_view body) {
  auto me = nlohmann::json::parse(body, nullptr, false);
  if (me.is_discarded() || !me.is_object()) return std::nullopt;
  auto text = [](const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
  };
  std::optional<std::string> login, company_name, company;
  if (!text(me, "login", login) || !text(me, "companyName", company_name)) return std::nullopt;
  if (auto found = me.find("company"); found != me.end() && !found->is_null()) {
    if (!found->is_object() || !text(*found, "name", company)) return std::nullopt;
  }
  if (login) return login;
  if (company_name) return company_name;
  return company;
}

}  // namespace

std::optional<std::string> allegro_account_display_name(const HttpClient& client, std::string_view api_base,
                                                        std::string_view token, std::string_view identification) {
  auto headers = integration_http_headers(token, kAllegroMediaType, kAllegroMediaType, identification);
  if (!headers) return std::nullopt;
  HttpRequest request;
  request.url = std::string(api_base) + "/me";
  request.headers = std::move(*headers);
  // Rate-limited and failed replies are retried a few times, as every
  // Allegro request is.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto response = client.send(request);
    if (!response) return std::nullopt;
    if (response->status == 429 || response->status >= 500) continue;
    if (response->status < 200 || response->status > 299) return std::nullopt;
    return display_name_of_me(response->body);
  }
  return std::nullopt;
}

}  // namespace kx::allegro
