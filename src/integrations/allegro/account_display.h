// integrations/allegro/account_display.h
//
// The readable name of a connected Allegro account, from Allegro's /me.
// The account server client asks it for accounts that have no display name;
// the Allegro client owns the request (headers, identification).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace kx::allegro {

// GET "{api_base}/me" with the bearer token: the first present of "login",
// "companyName" and the company's "name" (a present one decides, blanks
// included). None on any failure or a status outside 200-299.
std::optional<std::string> allegro_account_display_name(const HttpClient& client, std::string_view api_base,
                                                        std::string_view token, std::string_view identification);

}  // namespace kx::allegro
