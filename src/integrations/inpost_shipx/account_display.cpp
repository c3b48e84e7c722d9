/*
 * Forwards the account name lookup unchanged to shipx_list_organizations, so a failed request and
 * a list without names both give none.
 */
#include "integrations/inpost_shipx/account_display.h"

#include "integrations/inpost_shipx/connection.h"

namespace kx::shipx {

std::optional<std::string> shipx_account_display_name(const HttpClient& client, std::string_view api_base,
                                                      std::string_view token) {
  return shipx_list_organizations(client, api_base, token);
}

}  // namespace kx::shipx
