// integrations/erli/client.h
//
// What every request to the Erli shop API shares: the base address (the
// setting KARTONIX_ERLI_API_URL, one value for the whole program), the
// headers, a product's address, the AppError of a refused answer, the report
// of a refused API key, and the steps of the commands' order and shipping
// requests (key, client, headers, send, status, parse) with each request's
// own failure texts.
//
// The API key of an Erli account is sent only to the configured base's
// origin (scheme, host and port): an address taken from a reply that points
// anywhere else is fetched without it (`erli_same_origin`). Every id that
// goes into a request path is percent-encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/app_error.h"
#include "support/http_client.h"
#include "support/step_error.h"
#include "support/time.h"
#include "support/utf8.h"

namespace kx {
struct AppSettings;
}

namespace kx::erli {

inline constexpr std::string_view kErliPlatform = "erli";

// The base of every request: the setting without trailing "/".
std::string erli_api_base(const AppSettings& settings);
std::string erli_api_base_of(std::string_view configured);

// The outside pieces of an Erli command, replaceable in tests (the commands
// fill them from the account server, commands.h).
struct ErliServices {
  std::string api_base;    // erli_api_base
  std::string site_url;    // the Erli shop site, for product page links
  Clock* clock = nullptr;  // none: the system clock
  std::function<StepStatus()> hydrate_tokens;
  // The API key of an account (login, display name or integration id).
  std::function<StepResult<std::string>(std::string_view account)> token_source;
  // A 401 or 403: the account goes into the reconnect state and the account
  // server is told. Its own failure is only logged.
  std::function<void(std::string_view account, std::uint16_t status, std::string_view message)> report_auth_error;
};

// The headers of a product request: "Authorization" "Bearer {key}" (left
// out when that is no valid header value), "Accept" and "Content-Type"
// "application/json"; no user agent.
std::vector<HttpHeader> erli_request_headers(std::string_view key);

// "{base}/products/{id}", the id escaped character by character
// (escape_url_path_segment: " " "/" "#" "%" "?" only).
std::string erli_product_url(std::string_view api_base, std::string_view product_id);

// An id as one segment of a command request's path ("/orders/{}"): every
// byte but the unreserved ASCII letters, digits, "-", ".", "_" and "~" as
// "%XX" (percent_encode_url_component).
std::string erli_path_segment(std::string_view id);

// The AppError of a refused answer, by status: 400/404/422 validation, 401
// authentication, 403 permission, 409 conflict, 429 rate limit, any other
// unavailable; detail "status={} {message}" with the body's "message",
// "detail" or "error" (the first present decides; a non-text one, or none,
// gives "Erli rejected the operation"), at most 500 characters. Logged.
AppError erli_http_error(std::string_view event, std::uint16_t status, const nlohmann::json& body);

// The message of a refused key: "Erli {label} zwrocilo {status}: {first 180
// characters of the body}".
std::string erli_auth_failure_message(std::string_view operation_label, std::uint16_t status, std::string_view body);

// For 401 and 403 only: reports the refused key of `account` through the
// services (which mark the account RECONNECT_REQUIRED and tell the account
// server). Whatever that returns is dropped.
void erli_report_auth_failure(const ErliServices& services, std::string_view account, std::string_view operation_label,
                              long status, std::string_view body);

// True when `url` has the scheme, host and port of `api_base`: the only
// addresses that may carry the API key. An address that does not parse is
// not the same origin.
bool erli_same_origin(std::string_view api_base, std::string_view url);

// Fills the "{}" placeholders of `pattern` with `values`, in order.
std::string erli_fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// ---- the commands' order and shipping requests ---------------------------

// How one request's failures become the command's AppError.
struct ErliRequestFailures {
  std::string operation_label;  // for the report of a refused key, e.g. "POST /shipping/parcels"
  // No reply (connection, time-out): the client's error.
  std::function<AppError(const HttpError& error)> on_send;
  // A status outside 200-299, after the report: the status and the body.
  std::function<AppError(long status, std::string_view body)> on_status;
  // A 2xx body that is not JSON: the parser's message and the body. Empty:
  // the body is not read as JSON.
  std::function<AppError(std::string_view parse_error, std::string_view body)> on_parse;
};

// The failures made of the request's texts (send "{client error}", status
// "{status} {body}", parse "{parse error} {body}": each pattern takes the
// placeholders it has), each through app_error_from_message (Integration,
// "application.error.propagated", the text as detail). An empty parse text:
// the body is not read.
ErliRequestFailures erli_request_texts(std::string operation_label, std::string send_text, std::string status_text,
                                       std::string parse_text);

struct ErliRequest {
  std::string method = "GET";
  std::string path;                    // after the base, ids already encoded
  std::optional<nlohmann::json> body;  // sent compact as JSON
};

struct ErliReply {
  long status = 0;
  std::string body;
  nlohmann::json json;  // the parsed body; null when not read
};

// The account's API key through the services; a failure becomes the
// command's AppError (app_error_from_step).
[[nodiscard]] Result<std::string> erli_command_key(const ErliServices& services, std::string_view account);

// The headers of an order or shipping request (integration_http_headers:
// bearer key, JSON Accept and Content-Type, no user agent); a key that is no
// valid header value fails here, before anything is sent.
[[nodiscard]] Result<std::vector<HttpHeader>> erli_command_headers(std::string_view key);

// One request with a key in hand: headers, send to "{base}{path}", the
// status (a refused key reported first), the JSON body when asked for.
[[nodiscard]] Result<ErliReply> erli_send_with_key(const ErliServices& services, const HttpClient& client,
                                                   std::string_view account, std::string_view key,
                                                   const ErliRequest& request, const ErliRequestFailures& failures);

// The whole steps: the key of `account`, then erli_send_with_key.
[[nodiscard]] Result<ErliReply> erli_command_request(const ErliServices& services, const HttpClient& client,
                                                     std::string_view account, const ErliRequest& request,
                                                     const ErliRequestFailures& failures);

// The client of the commands' requests: 45 s per request
// (integration_http_client), default settings when that cannot be built.
HttpClient erli_http_client();

}  // namespace kx::erli
