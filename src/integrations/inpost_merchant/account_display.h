// integrations/inpost_merchant/account_display.h
//
// The readable name of a connected InPost merchant account, from the
// platform's organisation list. Owned by the InPost merchant client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace kx::inpost_merchant {

// GET "{api_base}/account/v1/organizations": the trimmed name of the
// organisation whose id is the login, else of the first organisation.
std::optional<std::string> inpost_merchant_account_display_name(const HttpClient& client, std::string_view api_base,
                                                                std::string_view token, std::string_view login);

}  // namespace kx::inpost_merchant
