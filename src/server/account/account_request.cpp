/*
 * Builds and sends requests to the account server and keeps the session tokens they depend on. A
 * path is turned into an absolute address, the request is sent, and the reply is read as JSON or
 * translated into a StepError. Authorised requests read the stored access token and, on a 401, go
 * through the session refresh, which replaces the stored tokens under a process-wide mutex before
 * the request is repeated. Plain requests share the same address and error rules but never touch
 * the session.
 */
#include "server/account/account_request.h"

#include <mutex>

#include "db/database.h"
#include "db/settings.h"
#include "db/values.h"
#include "platform/random.h"
#include "platform/secret_protect.h"
#include "support/base64.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/unicode.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

// The stored form of the session tokens (sealed "dpapi:v1:..." values). A
// value that does not open reads as no value; a value that cannot be sealed
// is never written in the clear.
std::string unprotect_setting(std::string_view stored) { return unprotect_stored_secret(stored); }
std::optional<std::string> protect_setting(std::string_view plain) {
  auto sealed = protect_stored_secret(plain);
  if (!sealed) return std::nullopt;
  return std::move(*sealed);
}

// Serialises refreshes of the session: a caller that waited refreshes with
// the refresh token stored at that moment.
std::mutex& session_refresh_lock() {
  // A function-local static is created on first use, thread-safely, and is shared by every caller
  // in the process.
  static std::mutex mutex;
  return mutex;
}

std::string with_api_host(std::string_view rest) {
  if (rest.starts_with("api.")) return std::string(rest);
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  return "api." + std::string(rest);
}

// The body of a reply as JSON; an empty object when it is empty or no JSON.
nlohmann::json reply_json(std::string_view body) {
  // With exceptions off, a parse failure comes back as a discarded value, which must be replaced
  // before use. Valid JSON that is not an object, such as an array, passes through, so callers
  // still check the type.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

std::string json_text(const nlohmann::json& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
  // from dump.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A token of a refresh reply: the camel-case key, else the snake-case key,
// at the top level, then under "data", then under "tokens".
std::optional<std::string> pick_token(const nlohmann::json& reply, const char* camel, const char* snake) {
  if (!reply.is_object()) return std::nullopt;
  auto at_level = [&](const nlohmann::json& level) -> std::optional<std::string> {
    if (!level.is_object()) return std::nullopt;
    auto found = level.find(camel);
    // The snake-case key is tried only when the camel-case key is absent. A camel-case key holding
    // null, a number or empty text ends the search at this level, and the next level is tried.
    if (found == level.end()) found = level.find(snake);
    if (found == level.end() || !found->is_string()) return std::nullopt;
    std::string value = found->get<std::string>();
    if (value.empty()) return std::nullopt;
    return value;
  };
  if (auto token = at_level(reply)) return token;
  for (const char* nested : {"data", "tokens"}) {
    auto found = reply.find(nested);
    if (found == reply.end()) continue;
    if (auto token = at_level(*found)) return token;
  }
  return std::nullopt;
}

HttpRequest json_request(std::string_view method, std::string url, const std::optional<nlohmann::json>& body) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  // Without a body no Content-Type is sent. A present optional that holds JSON null still counts
  // as a body and is sent as "null".
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = json_text(*body);
  }
  return request;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// The text decides before the status: a known code keeps its kind even on a 404, while the generic
// code on a 404 becomes NotFound. `text` is moved into the result last, because the comparisons
// and the wire-code lookup still read it.
StepError account_failure(std::string text, long status) {
  StepFailure kind = StepFailure::Failed;
  if (text == kServerUnavailable)
    kind = StepFailure::Unavailable;
  else if (text == kServerUnauthorized)
    kind = StepFailure::Unauthorized;
  else if (text == kServerNoSession)
    kind = StepFailure::NoSession;
  else if (text == kRateTryLater)
    kind = StepFailure::RateLimited;
  else if (status == 404)
    kind = StepFailure::NotFound;
  // The account server writes interface codes into its replies: the kind one
  // names is read here, where the code arrives, and travels as `told`.
  std::optional<AppErrorKey> told = app_error_key_from_wire_code(text);
  return StepError{kind, std::move(text), static_cast<int>(status), told};
}

StepError account_server_failure(const nlohmann::json& reply, long status) {
  return account_failure(account_server_error(reply, status), status);
}

StepResult<HttpClient> account_http_client() {
  auto client = HttpClient::create(HttpClientOptions{.timeout = kAccountRequestTimeout});
  if (!client) return step_fail("http: " + client.error().display());
  return std::move(*client);
}

std::string account_server_url(std::string_view base_url, std::string_view path_in) {
  std::string path(path_in);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/api")
    path = "/";
  else if (path.starts_with("/api/"))
    path.erase(0, 4);

  std::string_view base = base_url;
  while (base.ends_with('/')) base.remove_suffix(1);

  for (std::string_view local : {"http://localhost", "https://localhost", "http://127.0.0.1", "https://127.0.0.1"})
    if (base.starts_with(local)) return std::string(base) + path;

  auto parsed = parse_url(base);
  if (parsed) {
    std::string host = parsed->hostname();
    if (!host.empty()) {
      for (char& c : host) c = ascii_lower(c);
      // The address is put together from parts, so a path, query or fragment in the base is
      // dropped, while credentials and a port are carried over. A default port such as 443 for
      // https reads as empty in a parsed URL and disappears.
      std::string origin = parsed->protocol() + "//";
      if (!parsed->username().empty() || !parsed->password().empty()) {
        origin += parsed->username();
        if (!parsed->password().empty()) origin += ":" + parsed->password();
        origin += "@";
      }
      origin += with_api_host(host);
      if (!parsed->port().empty()) origin += ":" + parsed->port();
      return origin + path;
    }
    // A URL without a host ("mailto:..."): only its path, query and fragment go.
    return parsed->protocol() + path;
  }

  // Text rules for a base that does not parse; no lower-casing.
  for (std::string_view scheme : {"https://", "http://"}) {
    if (base.starts_with(scheme)) return std::string(scheme) + with_api_host(base.substr(scheme.size())) + path;
  }
  return with_api_host(base) + path;
}

std::string account_server_error(const nlohmann::json& reply, long status) {
  // A 5xx is answered before the body is looked at, so a message in such a reply is never shown.
  if (status >= 500 && status <= 599) return std::string(kServerUnavailable);
  if (reply.is_object()) {
    auto message = reply.find("message");
    if (message != reply.end()) {
      if (message->is_string()) return message->get<std::string>();
      if (message->is_array()) {
        std::string joined;
        // Items that are not text are skipped: ["a", 3, "b"] gives "a, b". If nothing is left, the
        // status rules below decide.
        for (const auto& item : *message) {
          if (!item.is_string()) continue;
          if (!joined.empty()) joined += ", ";
          joined += item.get<std::string>();
        }
        if (!joined.empty()) return joined;
      }
    }
  }
  // Reached only when the reply carried no usable message. A 401 with its own message keeps that
  // text, and account_failure then does not class it as Unauthorized unless the text is that very
  // code.
  if (status == 401) return std::string(kServerUnauthorized);
  if (status == 429) return std::string(kRateTryLater);
  return std::string(kServerGeneric);
}

std::optional<std::string> account_read_secret_setting(Database& database, std::string_view key) {
  auto stored = app_settings_get(database, key);
  if (!stored) return std::nullopt;
  std::string secret = unprotect_setting(*stored);
  if (secret.empty()) return std::nullopt;
  return secret;
}

// When sealing fails, the empty text still overwrites the earlier value, so an outdated token does
// not stay behind; the next read reports none.
void account_store_secret_setting(Database& database, std::string_view key, std::string_view value) {
  auto protected_value = protect_setting(value);
  app_settings_set(database, key, protected_value ? *protected_value : std::string());
}

// The settings are overwritten with empty text rather than deleted; account_read_secret_setting
// reads that as no value, just like an absent setting.
void account_clear_session_tokens(Database& database) {
  app_settings_set(database, kAccessTokenKey, "");
  app_settings_set(database, kRefreshTokenKey, "");
}

StepResult<std::string> account_refresh_session(const HttpClient& client, const AccountServer& server) {
  // Held through the network wait and the storing of the reply, so a second caller cannot send the
  // same refresh token while the first is exchanging it. The setters for the tokens do not take
  // this mutex, so the stored token can still change during the request.
  std::lock_guard refresh_lock(session_refresh_lock());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // Read inside the loop and under the mutex, so that both a caller that waited and the second
    // attempt use the token stored now.
    auto refresh_token = account_read_secret_setting(server.database, kRefreshTokenKey);
    if (!refresh_token) return step_fail(account_failure(std::string(kServerNoSession)));

    HttpRequest request = json_request("POST", account_server_url(server.base_url, "/api/auth/refresh"),
                                       nlohmann::json{{"refreshToken", *refresh_token}});
    auto response = client.send(request);
    // A failed send, like any non-2xx status other than 401 below, leaves the stored tokens alone,
    // so the session can be refreshed later.
    if (!response) return step_fail(account_failure(std::string(kServerUnavailable)));

    if (response->status == 401) {
      auto stored_now = account_read_secret_setting(server.database, kRefreshTokenKey);
      // Another refresh replaced the token while this one was under way:
      // try once more with the new one.
      if (attempt == 1 && stored_now != refresh_token) continue;
      app_log("WARN", "account.refresh",
              "serwer odrzucil refresh token (proba " + std::to_string(attempt) + "), czyszcze sesje");
      account_clear_session_tokens(server.database);
      return step_fail(account_failure(std::string(kServerUnauthorized), response->status));
    }
    if (!is_success(response->status))
      return step_fail(account_server_failure(reply_json(response->body), response->status));

    nlohmann::json reply;
    try {
      // Parsed with exceptions, unlike reply_json, so that a malformed 2xx body is reported with
      // the parser's reason instead of passing as an empty object.
      reply = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
      return step_fail(account_failure("refresh parse: " + std::string(error.what()), response->status));
    }
    auto access = pick_token(reply, "accessToken", "access_token");
    auto refresh = pick_token(reply, "refreshToken", "refresh_token");
    // The new refresh token is stored before the access token is checked. A reply that lacks the
    // access token still fails below, but the next refresh then starts from the newest refresh
    // token.
    if (refresh) {
      account_store_secret_setting(server.database, kRefreshTokenKey, *refresh);
    } else {
      app_log("WARN", "account.refresh",
              "odpowiedz /api/auth/refresh bez refreshToken \xe2\x80\x94 stary token zostaje w uzyciu");
    }
    if (!access) {
      app_log("ERROR", "account.refresh", "odpowiedz /api/auth/refresh bez accessToken");
      return step_fail(account_failure(std::string(kServerGeneric), response->status));
    }
    account_store_secret_setting(server.database, kAccessTokenKey, *access);
    // The token is returned directly, so the caller can repeat its request even if sealing failed
    // and the stored value is empty.
    return *access;
  }
  return step_fail(account_failure(std::string(kServerUnauthorized)));  // not reached: attempt 2 always returns
}

AccountReply account_authed_request(const HttpClient& client, const AccountServer& server, std::string_view method,
                                    std::string_view path, const std::optional<nlohmann::json>& body) {
  // With no stored token the request still goes out with an empty bearer; a 401 then leads to the
  // refresh, which can obtain a token or report that there is no session.
  std::string token = account_read_secret_setting(server.database, kAccessTokenKey).value_or("");
  for (int send = 1; send <= 2; ++send) {
    // The request is built anew in each round because the Authorization header must carry the
    // token the refresh returned.
    HttpRequest request = json_request(method, account_server_url(server.base_url, path), body);
    request.headers.insert(request.headers.begin(), HttpHeader{"Authorization", "Bearer " + token});
    auto response = client.send(request);
    if (!response) return step_fail(account_failure(std::string(kServerUnavailable)));

    if (response->status == 401) {
      if (send == 1) {
        // A failed refresh ends the call here with its own failure, so the caller sees, for
        // example, the no-session code rather than a plain 401.
        token = TRY(account_refresh_session(client, server));
        continue;
      }
      app_log("WARN", "account.authed",
              std::string(path) + " zwrocilo 401 mimo swiezego tokenu \xe2\x80\x94 sesja zostaje");
      return step_fail(account_failure(std::string(kServerUnauthorized), response->status));
    }
    // Read before the status is judged, because a failure needs the server's message from the same
    // body.
    nlohmann::json reply = reply_json(response->body);
    if (is_success(response->status)) return reply;
    return step_fail(account_server_failure(reply, response->status));
  }
  return step_fail(account_failure(std::string(kServerUnauthorized)));  // not reached
}

// Judges no status: any HTTP answer, including 401 or 500, is a successful result here, and only a
// request that got no answer is an error.
std::expected<AccountPlainReply, HttpError> account_plain_request(const HttpClient& client, std::string_view base_url,
                                                                  std::string_view method, std::string_view path,
                                                                  const std::optional<nlohmann::json>& body) {
  HttpRequest request = json_request(method, account_server_url(base_url, path), body);
  auto response = client.send(request);
  if (!response) return std::unexpected(std::move(response).error());
  AccountPlainReply reply;
  reply.status = response->status;
  // The JSON must be read before the next line moves the body text away.
  reply.body = reply_json(response->body);
  reply.raw = std::move(response->body);
  reply.headers = std::move(response->headers);
  return reply;
}

// A 401 is not retried here and changes no stored token; it becomes a failure like other non-2xx
// statuses.
AccountReply account_plain_json(const HttpClient& client, std::string_view base_url, std::string_view method,
                                std::string_view path, const std::optional<nlohmann::json>& body) {
  auto reply = account_plain_request(client, base_url, method, path, body);
  if (!reply) return step_fail(account_failure(std::string(kServerUnavailable)));
  if (!is_success(reply->status)) return step_fail(account_server_failure(reply->body, reply->status));
  return std::move(reply->body);
}

std::string utf8_trim_to(std::string_view text, std::size_t limit) {
  // Trimming comes first, so leading spaces do not use up the limit. The cut can leave a space at
  // the end: "  ab cd" with limit 3 gives "ab ".
  return std::string(utf8_first_chars(utf8_trim(text), limit));
}

StepResult<std::string> random_url_token() {
  std::uint8_t bytes[32];
  auto filled = system_random().fill(bytes);
  // Returning here keeps the uninitialised buffer from being encoded as a token when the random
  // source fails.
  if (!filled) return step_fail(filled.error().detail);
  return base64_encode(bytes, Base64::url_unpadded);
}

}  // namespace kx
