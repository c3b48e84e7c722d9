// integrations/allegro/orders.h
//
// The request routine every order-side Allegro call goes through: the
// client with its 30-second whole-request time-out, the header set, the
// send with retries on 429 and 5xx (Retry-After or 1, 2, 4, 8, 16 s, never
// more than 30 s, at most 5 retries), the mapping of an Allegro error reply
// to an AppError, and the access token of one account. Nothing here keeps
// state between calls; waits go through the caller's Clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/app_error.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx::allegro {

inline constexpr std::string_view kAllegroMediaType = "application/vnd.allegro.public.v1+json";
inline constexpr std::chrono::seconds kAllegroRequestTimeout{30};
inline constexpr int kAllegroMaxRetries = 5;
inline constexpr std::chrono::seconds kAllegroMaxRetryWait{30};

// A client with the 30-second time-out; a client with default settings when
// that cannot be built (never fails).
HttpClient allegro_http_client();

// Query pairs written form-encoded after "?" (none: the bare address).
std::string allegro_url(std::string_view base, std::string_view path,
                        const std::vector<std::pair<std::string, std::string>>& query = {});

// A GET (or other method) with the Allegro header set around the token.
// An empty token is refused (MarketplaceTokenUnavailable) rather than sent
// as "Bearer "; a header value that cannot stand in a header fails with
// the header helper's AppError.
[[nodiscard]] Result<HttpRequest> allegro_request(std::string method, std::string url, std::string_view token,
                                                  std::string_view client_identification, bool with_content_type = true,
                                                  std::string body = {});

// The wait before retry number `retries_made + 1`: Retry-After read as a
// plain unsigned decimal (optional "+", digits only, visible ASCII), else
// 2^retries_made seconds; never more than 30 s.
std::chrono::seconds allegro_retry_wait(const HttpResponse& response, int retries_made);

// Sends the request, retrying 429 and 500-599 up to 5 times with the waits
// above taken on `clock`. A transport failure ends the call at once: kind
// Unavailable, the HTTP error's display text, status 0. Otherwise the last
// response is returned, whatever its status.
[[nodiscard]] StepResult<HttpResponse> allegro_send_with_retry(const HttpClient& client, const HttpRequest& request,
                                                               Clock& clock);

// The AppError (logged) of an Allegro error reply: the kind from the status,
// the detail from errors[0].userMessage (else .message) when it is a string,
// else the status text.
AppError allegro_api_error(std::string_view event, std::uint16_t status, const nlohmann::json& body);

// The two halves of that error, for replies that word their detail
// otherwise: the kind an Allegro status maps to (400/404/406/422
// validation, 401 authentication, 403 permission, 409 conflict, 429 rate
// limit, 5xx unavailable, anything else Integration), and errors[0]'s
// userMessage (else its message) when it is a string.
AppErrorKey allegro_status_error_kind(std::uint16_t status);
std::optional<std::string> allegro_error_text(const nlohmann::json& body);

// The seam to the account server: the token of (platform "allegro", key)
// or the lookup's failure.
using AllegroTokenSource = std::function<StepResult<std::string>(std::string_view login)>;

// The token of one connected account, or a failure whose text begins
// "i18n:" (the lookup's kind and status kept; an empty token is a Failed
// "i18n:err_marketplace_token_unavailable"). Writes
// "token_unavailable login={} detail={}" to the log (WARN, target
// "allegro.token") on failure.
[[nodiscard]] StepResult<std::string> allegro_account_token(const AllegroTokenSource& source, std::string_view login);

}  // namespace kx::allegro
