// server/account/account_request.h
//
// Requests to the maker's account server: the HTTP client factory, the
// address builder, the authorised request that carries the signed-in user's
// access token and renews the session once after a 401, the translation of
// error replies into error texts, and the session tokens in `app_settings`.
//
// Results are the reply's JSON value or a StepError whose text is one of the
// codes "err_server_unavailable", "err_server_unauthorized",
// "err_server_no_session", "err_server_generic", "err_rate_try_later", a
// message written by the server, or "refresh parse: {}"; its kind is
// Unavailable, Unauthorized, NoSession, RateLimited for those codes, NotFound
// for another failure of a 404, else Failed, and its status the HTTP status
// of the reply (0 when none came). Callers branch on the kind; those that
// need an AppError pass the failure through `app_error_from_step`.
//
// Every function blocks for its network wait; none holds the Database lock
// across it (settings are read and written each under a short hold).
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_client.h"
#include "support/step_error.h"

namespace kx {

class Database;

inline constexpr std::chrono::seconds kAccountRequestTimeout{20};

inline constexpr std::string_view kAccessTokenKey = "srv_access_token";
inline constexpr std::string_view kRefreshTokenKey = "srv_refresh_token";

inline constexpr std::string_view kServerUnavailable = "err_server_unavailable";
inline constexpr std::string_view kServerUnauthorized = "err_server_unauthorized";
inline constexpr std::string_view kServerNoSession = "err_server_no_session";
inline constexpr std::string_view kServerGeneric = "err_server_generic";
inline constexpr std::string_view kRateTryLater = "err_rate_try_later";

using AccountReply = StepResult<nlohmann::json>;

// The failure of a step whose text is `text`: the codes above name their
// kind (the server writes them into its messages too), another text of a 404
// is NotFound, any other Failed. `status` is kept as the failure's status.
// A text that is an interface code of an AppError kind is told as that kind.
StepError account_failure(std::string text, long status = 0);

// Where requests go and what they carry: the account server's base address
// (AppSettings::account_server_url) and the Database holding the session.
// Both must outlive every request made with it.
struct AccountServer {
  std::string base_url;
  Database& database;
};

// A new client whose 20-second time-out covers the whole request. A client
// that cannot have that time-out is not handed out: the failure (Failed) has
// the text "http: {}" with the reason.
[[nodiscard]] StepResult<HttpClient> account_http_client();

// The absolute address of an account-server path ("/api/auth/refresh").
std::string account_server_url(std::string_view base_url, std::string_view path);

// The error text of a non-2xx reply (its JSON value, an empty object when the
// body was no JSON).
std::string account_server_error(const nlohmann::json& reply, long status);
// The same text as a failure of that status (account_failure).
StepError account_server_failure(const nlohmann::json& reply, long status);

// One request with "Authorization: Bearer {access token}" (empty when none is
// stored) and, when given, the JSON body; after a 401 the session is renewed
// once and the request sent once more. A 2xx reply gives its body as JSON (an
// empty object when the body is empty or no JSON).
[[nodiscard]] AccountReply account_authed_request(const HttpClient& client, const AccountServer& server,
                                                  std::string_view method, std::string_view path,
                                                  const std::optional<nlohmann::json>& body);

// Renews the session with the stored refresh token; the new access token or
// the failure. Refreshes of the process run one after the other.
[[nodiscard]] StepResult<std::string> account_refresh_session(const HttpClient& client, const AccountServer& server);

// A session setting read back from its protected form; none when absent,
// empty or unreadable.
std::optional<std::string> account_read_secret_setting(Database& database, std::string_view key);
// Protects the value and writes it; a value that cannot be protected is
// written as the empty text, never in the clear.
void account_store_secret_setting(Database& database, std::string_view key, std::string_view value);
// Writes empty values under both session tokens.
void account_clear_session_tokens(Database& database);

// The outcome of a request sent without a bearer token (sign-in,
// registration, the Google flow, the update policy): the status and the body
// read as JSON (an empty object when it is empty or no JSON), or the HTTP
// client's failure.
struct AccountPlainReply {
  long status = 0;
  nlohmann::json body;
  std::string raw;
  std::vector<HttpHeader> headers;
};
[[nodiscard]] std::expected<AccountPlainReply, HttpError> account_plain_request(
    const HttpClient& client, std::string_view base_url, std::string_view method, std::string_view path,
    const std::optional<nlohmann::json>& body);
// A plain request whose 2xx body is the result and whose other statuses go
// through `account_server_error`; a send failure is "err_server_unavailable".
[[nodiscard]] AccountReply account_plain_json(const HttpClient& client, std::string_view base_url,
                                              std::string_view method, std::string_view path,
                                              const std::optional<nlohmann::json>& body);

// 32 bytes of the system's random source as URL-safe Base64 without padding
// (43 characters); a Failed failure with the source's text when it fails.
[[nodiscard]] StepResult<std::string> random_url_token();

// Trimmed, then at most `limit` code points (a byte that starts no
// well-formed sequence counts as one): how free texts are cut before they go
// to the account server.
std::string utf8_trim_to(std::string_view text, std::size_t limit);

}  // namespace kx
