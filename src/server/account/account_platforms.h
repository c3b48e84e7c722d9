// server/account/account_platforms.h
//
// What the account server client needs of the platform clients, the one
// interface it reaches them through: the readable name of a connected
// account and the organisation name ShipX reports for a token. The clients
// (integrations/allegro, inpost_merchant, inpost_shipx) implement them and
// start-up wires them in (lib/account_platforms.h), so this client depends
// on none of them. An operation left empty names nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"
#include "support/settings.h"

namespace kx {

struct AccountPlatforms {
  // The display name of the account `login` of `platform` ("allegro",
  // "inpost_merchant", "inpost"), asked with its access token; none when
  // the platform has no such name or the request failed.
  std::function<std::optional<std::string>(const HttpClient& client, const AppSettings& settings,
                                           std::string_view platform, std::string_view login, std::string_view token)>
      account_display_name;
  // The name of the token's first ShipX organisation whose name is not
  // blank, as ShipX sent it; none on any failure.
  std::function<std::optional<std::string>(const HttpClient& client, std::string_view api_base, std::string_view token)>
      shipx_organisation_name;
};

}  // namespace kx
