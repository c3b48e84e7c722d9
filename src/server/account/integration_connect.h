// server/account/integration_connect.h
//
// Starting new connections that the account server completes: the InPost
// merchant sign-in page opened in the browser, and an Erli shop connected
// with its API key. The application keeps neither the key nor the sign-in;
// the new account arrives later through the integration list and the token
// bundle. Results are values or AppErrors in their interface form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/account/account_platforms.h"
#include "server/account/account_request.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {

class Router;

// "/api/integrations/inpost-merchant/start?lang=en" when `lang` is exactly
// "en", else "...?lang=pl".
std::string inpost_merchant_start_path(const std::optional<std::string>& lang);

// Asks the account server for the InPost merchant sign-in address and opens
// it through the desktop opener.
[[nodiscard]] Status start_inpost_merchant_auth(const AccountServer& server, const std::optional<std::string>& lang);

// Interface codes (AppError::notice) of a connect the seller can mend: a
// blank key, and a key the account server refused (answer 400, 403 or 422:
// the platform refused it). Other failures keep the code of the step.
inline constexpr std::string_view kErliKeyMissingNotice = "err_erli_key_missing";
inline constexpr std::string_view kErliKeyRefusedNotice = "err_erli_key_refused";
inline constexpr std::string_view kShipxTokenMissingNotice = "err_shipx_token_missing";
inline constexpr std::string_view kShipxTokenRefusedNotice = "err_shipx_token_refused";

// POST /api/integrations/erli/connect with {"apiKey": trimmed key} and, when
// not blank, "accountName"; then the token bundle is fetched at once (the
// 8-second gate does not apply: an earlier bundle cannot hold the new shop).
// True when the owner has an Erli account that is not in ERROR afterwards.
[[nodiscard]] Result<bool> connect_erli_token(const AccountServer& server, Clock& clock, std::string_view token,
                                              const std::optional<std::string>& account_name);

// The reply of a ShipX connect: whether the owner has a ShipX account that
// is not in ERROR, and the organisation name ShipX reported for the token.
struct ShipxConnectResult {
  bool connected = false;
  std::optional<std::string> org_name;
};

// POST /api/integrations/inpost/connect with {"apiKey": trimmed token,
// "accountName": the trimmed name of the organisation `platforms` reports
// for the token, else "InPost ShipX"}; a
// token ShipX refuses still goes to the account server. Then as for Erli.
[[nodiscard]] Result<ShipxConnectResult> connect_shipx_token(const AccountServer& server, Clock& clock,
                                                             const AccountPlatforms& platforms,
                                                             std::string_view shipx_api_base, std::string_view token);

// start_inpost_merchant_auth {lang}, set_erli_token {token, accountName} and
// set_inpost_token {token}.
void register_integration_connect_commands(Router& router, AccountPlatforms platforms);

}  // namespace kx
