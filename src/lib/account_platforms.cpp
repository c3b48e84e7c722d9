/*
 * Fills a table of two callbacks that turn an account's token into readable names by asking the
 * platform's own API. The account callback picks the client by exact platform text and takes the
 * API address from the settings passed with each call, while the organisation callback uses the
 * address its caller gives. Neither lambda captures anything, so the table can be kept and copied
 * without lifetime concerns.
 */
#include "lib/account_platforms.h"

#include "integrations/allegro/account_display.h"
#include "integrations/inpost_merchant/account_display.h"
#include "integrations/inpost_shipx/account_display.h"
#include "integrations/inpost_shipx/connection.h"
#include "support/integration_http.h"

namespace kx {

AccountPlatforms account_platforms() {
  AccountPlatforms platforms;
  platforms.account_display_name = [](const HttpClient& client, const AppSettings& settings, std::string_view platform,
                                      std::string_view login, std::string_view token) -> std::optional<std::string> {
    if (platform == "allegro")
      return allegro::allegro_account_display_name(client, settings.allegro_api_url, token,
                                                   integration_client_identification(settings));
    if (platform == "inpost_merchant")
      return inpost_merchant::inpost_merchant_account_display_name(client, settings.inpost_merchant_api_url, token,
                                                                   login);
    if (platform == "inpost") return shipx::shipx_account_display_name(client, settings.shipx_api_url, token);
    // An unknown platform is not an error; it simply yields no name.
    return std::nullopt;
  };
  platforms.shipx_organisation_name = [](const HttpClient& client, std::string_view api_base, std::string_view token) {
    return shipx::shipx_list_organizations(client, api_base, token);
  };
  return platforms;
}

}  // namespace kx
