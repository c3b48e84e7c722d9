/*
 * Turns account commands into JSON requests sent through the account request helpers, and keeps
 * the session they yield in the settings of the Database. Sign-in and confirmation go out without
 * a bearer token and store both session tokens; the password change, identity, verification and
 * support calls then rely on those tokens. Neither sign-in path stores a user id:
 * `server_account_identity` can fetch it and `set_current_user` writes it. Sign-out clears the
 * local state first and tells the server from a detached thread. The update check needs no session
 * and compares dotted version numbers.
 */
#include "server/account/account_session.h"

#include <sys/utsname.h>

#include <thread>

#include "db/database.h"
#include "db/login_emails.h"
#include "db/settings.h"
#include "server/account/token_lookup.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/settings.h"
#include "support/unicode.h"

namespace kx {
namespace {

// Both are written as plain settings, unlike the two tokens, which go through
// `account_store_secret_setting`.
constexpr std::string_view kUserIdKey = "srv_user_id";
constexpr std::string_view kUserEmailKey = "srv_user_email";

std::string trimmed(std::string_view text) { return std::string(utf8_trim(text)); }

// The type is tested before the value is read, because get<std::string>() throws on a number or
// null.
bool non_empty_string(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() && !found->get<std::string>().empty();
}

// Sign-in and confirmation accept only top-level tokens; both are stored
// sealed before the reply goes back.
StepStatus store_sign_in_tokens(Database& database, const nlohmann::json& reply) {
  // Both tokens are checked before either is written, so a reply lacking one leaves the stored
  // pair as it was and cannot mix two sessions.
  if (!reply.is_object() || !non_empty_string(reply, "accessToken") || !non_empty_string(reply, "refreshToken"))
    return step_fail(account_failure(std::string(kServerGeneric)));
  account_store_secret_setting(database, kAccessTokenKey, reply["accessToken"].get<std::string>());
  account_store_secret_setting(database, kRefreshTokenKey, reply["refreshToken"].get<std::string>());
  return {};
}

}  // namespace

std::string phone_normalize(std::string_view phone) {
  std::string_view text = utf8_trim(phone);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto code = utf8_decode_next(text, at);
    // A byte that does not decode is stepped over by hand, so malformed input cannot stop the loop
    // from advancing.
    if (!code) {
      ++at;
      continue;
    }
    char32_t c = *code;
    if (c == 0xA0) continue;
    if (c == 0xFF0B) c = U'+';
    // A plus counts only while nothing has been kept: "(+48) 12-3" gives "+48123", and "12+3"
    // gives "123". Digits of other scripts fall outside '0' to '9' and are dropped.
    if (c >= U'0' && c <= U'9')
      out.push_back(static_cast<char>(c));
    else if (c == U'+' && out.empty())
      out.push_back('+');
  }
  return out;
}

std::string email_normalize(std::string_view email) { return utf8_to_lower(utf8_trim(email)); }

AccountReply server_register(const AccountServer& server, const RegisterRequest& request) {
  auto client = TRY(account_http_client());
  // The password is sent exactly as typed, since outer spaces may belong to it; the other fields
  // are trimmed or normalised.
  nlohmann::json body{{"email", email_normalize(request.email)},
                      {"password", request.password},
                      {"name", trimmed(request.name)},
                      {"surname", trimmed(request.surname)},
                      {"phone", phone_normalize(request.phone)}};
  // A blank company name leaves the key out of the body altogether. One with text is sent as
  // given, as the trimming serves only the test.
  if (request.company_name && !utf8_trim(*request.company_name).empty()) body["companyName"] = *request.company_name;
  return account_plain_json(client, server.base_url, "POST", "/api/auth/register", body);
}

AccountReply server_confirm_registration(const AccountServer& server, std::string_view registration_token,
                                         std::string_view email_code, std::string_view phone_code,
                                         std::string_view email) {
  auto client = TRY(account_http_client());
  nlohmann::json body{{"registrationToken", std::string(registration_token)},
                      {"emailCode", trimmed(email_code)},
                      {"phoneCode", trimmed(phone_code)}};
  auto reply = TRY(account_plain_json(client, server.base_url, "POST", "/api/auth/register/confirm", body));
  // The address is written only after the tokens were accepted, so a refused confirmation leaves
  // the remembered user as it was.
  TRY_STATUS(store_sign_in_tokens(server.database, reply));
  app_settings_set(server.database, kUserEmailKey, trimmed(email));
  return reply;
}

// Unlike the confirmation, this answers with a bare status, so the tokens in the server's reply do
// not travel on to the caller. The normalised address is both sent and stored.
AccountReply server_login(const AccountServer& server, std::string_view email, std::string_view password) {
  auto client = TRY(account_http_client());
  std::string address = email_normalize(email);
  nlohmann::json body{{"email", address}, {"password", std::string(password)}};
  auto reply = TRY(account_plain_json(client, server.base_url, "POST", "/api/auth/login", body));
  TRY_STATUS(store_sign_in_tokens(server.database, reply));
  app_settings_set(server.database, kUserEmailKey, address);
  return nlohmann::json{{"status", "ok"}};
}

nlohmann::json server_logout(const AccountServer& server) {
  // The token has to be read before the clearing below overwrites it; the server call needs it to
  // name the session to end.
  auto refresh = account_read_secret_setting(server.database, kRefreshTokenKey);
  account_clear_session_tokens(server.database);
  app_settings_set(server.database, kUserIdKey, "");
  // The 8-second gate spoke for this user's list.
  integration_hydration_gate_reset();
  app_settings_set(server.database, kUserEmailKey, "");
  if (refresh) {
    // Fire and forget: the local sign-out has happened whatever the server says.
    std::thread([base = server.base_url, token = *refresh] {
      auto client = HttpClient::create(HttpClientOptions{.timeout = std::chrono::seconds(4)});
      // When no client with the 4-second limit can be made, one with default options is tried; if
      // that fails too, the server is not told.
      if (!client) client = HttpClient::create(HttpClientOptions{});
      if (!client) return;
      // Ignored on purpose: the tokens are already gone here, so a refused
      // or lost request changes nothing locally, and the server lets the
      // refresh token lapse by itself. Nothing is logged from this detached
      // thread, which may outlive the window.
      (void)account_plain_request(*client, base, "POST", "/api/auth/logout", nlohmann::json{{"refreshToken", token}});
    }).detach();
  }
  return nullptr;
}

AccountReply server_change_password(const AccountServer& server, std::string_view old_password,
                                    std::string_view new_password) {
  auto client = TRY(account_http_client());
  return account_authed_request(
      client, server, "POST", "/api/auth/change-password",
      nlohmann::json{{"oldPassword", std::string(old_password)}, {"newPassword", std::string(new_password)}});
}

// The refresh token decides, not the access token, because a lapsed access token can be renewed
// from it. The server is not asked, so a session it has already ended still counts here.
bool server_is_logged_in(Database& database) {
  return account_read_secret_setting(database, kRefreshTokenKey).has_value();
}

AccountReply get_recent_login_emails(Database& database) {
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string("recent login emails: poisoned lock"));
  auto emails = db_recent_login_emails(locked.connection);
  if (!emails) return step_fail("recent login emails: " + emails.error().message);
  return nlohmann::json(std::move(*emails));
}

AccountReply remember_login_email(Database& database, std::string_view email, std::string_view now_rfc3339) {
  std::string address = email_normalize(email);
  // Text that cannot be an address is passed over as a success with a null result, so callers see
  // no error for it.
  if (address.empty() || address.find('@') == std::string::npos) return nullptr;
  auto locked = database.lock();
  if (auto remembered = db_remember_login_email(locked.connection, address, now_rfc3339); !remembered)
    return step_fail("remember login email: " + remembered.error().message);
  // The address is stored; a list left longer than eight is cut at the
  // next use, so a failed cut only logs.
  if (auto pruned = db_prune_login_emails(locked.connection); !pruned)
    app_log("WARN", "account.login_emails", "przyciecie listy adresow nieudane: " + pruned.error().message);
  return nullptr;
}

void set_current_user(Database& database, std::string_view user_id, const std::optional<std::string>& email) {
  // Another user's list was hydrated, not this one's: the next lookup asks.
  if (app_settings_get(database, kUserIdKey).value_or("") != user_id) integration_hydration_gate_reset();
  app_settings_set(database, kUserIdKey, user_id);
  // Without an address the stored one stays, even when the user id has changed.
  if (email) app_settings_set(database, kUserEmailKey, *email);
}

AccountReply server_account_identity(const AccountServer& server) {
  auto client = TRY(account_http_client());
  nlohmann::json reply = TRY(account_authed_request(client, server, "GET", "/api/auth/me", std::nullopt));
  // A whole number becomes its digits, so 42 reads as "42"; fractions, booleans and null do not
  // count as an id.
  auto text_of = [](const nlohmann::json& value) -> std::string {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    return "";
  };
  std::string user_id;
  if (reply.is_object()) {
    // "userId" wins, and "id" is tried when the first is absent or unusable: {"userId": null,
    // "id": 42} gives "42".
    for (const char* key : {"userId", "id"}) {
      if (auto found = reply.find(key); found != reply.end()) user_id = text_of(*found);
      if (!user_id.empty()) break;
    }
  }
  // This also catches a reply that is no object, so the e-mail lookup below works on an object
  // only. A missing or non-text e-mail is no failure and is returned as null.
  if (user_id.empty()) return step_fail(account_failure(std::string(kServerGeneric)));
  nlohmann::json email = nullptr;
  if (auto found = reply.find("email"); found != reply.end() && found->is_string()) email = *found;
  return nlohmann::json{{"userId", user_id}, {"email", email}};
}

nlohmann::json get_current_user(Database& database) {
  return nlohmann::json{{"email", app_settings_get(database, kUserEmailKey).value_or("")},
                        {"userId", app_settings_get(database, kUserIdKey).value_or("")}};
}

AccountReply server_verification(const AccountServer& server, std::string_view path, const nlohmann::json& body) {
  auto client = TRY(account_http_client());
  return account_authed_request(client, server, "POST", path, body);
}

std::string client_platform_text() {
  // The processor name comes from the running kernel, and "x86_64" stands in only when uname
  // fails.
  utsname names{};
  std::string machine = uname(&names) == 0 ? names.machine : "x86_64";
  return "linux " + machine;
}

AccountReply submit_support_request(const AccountServer& server, const SupportRequest& request) {
  // The message is cut and tested before a client is made, so one of blanks alone is refused
  // without any network wait. The limits count code points, not bytes.
  std::string message = utf8_trim_to(request.message, 5000);
  if (message.empty()) return step_fail(std::string("err_support_empty"));
  auto client = TRY(account_http_client());
  nlohmann::json body{{"category", utf8_trim_to(request.category, 120)},
                      {"subject", utf8_trim_to(request.subject, 200)},
                      {"message", message},
                      {"user", utf8_trim_to(request.user, 120)},
                      {"email", utf8_trim_to(request.email, 120)},
                      {"appVersion", kAppVersion},
                      {"platform", client_platform_text()}};
  // Only a failure is passed on; the content of a successful reply is dropped.
  TRY(account_authed_request(client, server, "POST", "/api/support", body));
  return nullptr;
}

namespace {

// Splits at the dots and always yields at least one number. A piece that is not wholly digits,
// after trimming and one leading plus, counts as 0: "1.+2.x" gives 1, 2, 0, and "1.2-beta" gives
// 1, 0.
std::vector<std::uint64_t> version_parse(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view piece = utf8_trim(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !piece.empty();
    for (char c : piece) {
      // The limit is tested before multiplying, so the value cannot wrap: 18446744073709551615
      // still fits, while 18446744073709551616 makes the piece 0.
      if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    numbers.push_back(ok ? value : 0);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return numbers;
}

// Either field may be missing from the reply; `check_update` then puts in a value that keeps the
// matching update flag false.
struct ServerUpdatePolicy {
  std::optional<std::string> latest_version;
  std::optional<std::string> minimum_required_version;
};
constexpr auto json_record(std::type_identity<ServerUpdatePolicy>) {
  using namespace kx::json;
  using R = ServerUpdatePolicy;
  return record<R>("ServerUpdatePolicy", field("latestVersion", &R::latest_version),
                   field("minimumRequiredVersion", &R::minimum_required_version));
}

}  // namespace

int version_compare(std::string_view a, std::string_view b) {
  auto left = version_parse(a), right = version_parse(b);
  // The shorter version is padded with zeros and the first difference decides. Parts compare as
  // numbers, so "1.10" is newer than "1.9".
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    std::uint64_t l = i < left.size() ? left[i] : 0, r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

AccountReply check_update(std::string_view base_url) {
  auto client = TRY(account_http_client());
  HttpRequest request;
  request.url = account_server_url(base_url, "/api/update");
  auto response = client.send(request);
  if (!response)
    return step_fail(StepError::of(StepFailure::Unavailable,
                                   "nie udalo sie pobrac polityki aktualizacji: " + response.error().text));
  // The status goes through `account_failure`, so a 404 is told as NotFound and other refusals
  // mostly as Failed, with the status kept.
  if (response->status < 200 || response->status > 299)
    return step_fail(account_failure(
        "serwer odrzucil polityke aktualizacji: HTTP status " + std::to_string(response->status), response->status));
  auto policy = json::from_bytes<ServerUpdatePolicy>(response->body);
  if (!policy)
    return step_fail(StepError::of(StepFailure::Failed, "nieprawidlowa odpowiedz serwera: " + policy.error(),
                                   static_cast<int>(response->status)));
  // A missing latest version falls back to the running one, which compares equal and so offers no
  // update.
  std::string latest = policy->latest_version.value_or(kAppVersion);
  std::string minimum = policy->minimum_required_version.value_or("0.0.0");
  // Running 1.4.0 with latest 1.5.0 and minimum 1.2.0 gives an available but not required update;
  // a minimum of 1.4.1 would make it required.
  return nlohmann::json{{"currentVersion", kAppVersion},
                        {"latestVersion", latest},
                        {"minimumRequiredVersion", minimum},
                        {"downloadUrl", ""},
                        {"updateAvailable", version_compare(kAppVersion, latest) < 0},
                        {"updateRequired", version_compare(kAppVersion, minimum) < 0}};
}

}  // namespace kx
