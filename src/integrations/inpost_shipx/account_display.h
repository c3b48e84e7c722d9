// integrations/inpost_shipx/account_display.h
//
// The readable name of a connected ShipX account: the name of its first
// organisation whose name is not blank (shipx_list_organizations of
// connection.h). Owned by the ShipX client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace kx::shipx {

// GET "{api_base}/v1/organizations" with the bearer token.
std::optional<std::string> shipx_account_display_name(const HttpClient& client, std::string_view api_base,
                                                      std::string_view token);

}  // namespace kx::shipx
