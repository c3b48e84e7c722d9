// server/account/google_login.h
//
// Google sign-in on the desktop: the account server's OAuth client id, a
// PKCE pair (S256) and a state value, a one-shot HTTP listener on
// 127.0.0.1 with a port the system picks, Google's authorisation page in the
// user's browser (through the desktop opener of src/platform), at most 300 s
// for the browser to come back with the code, then the code exchange on the
// account server, which answers with the session tokens. One flow at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "server/account/account_request.h"

namespace kx {

struct GoogleLoginOptions {
  std::string google_accounts_url;  // AppSettings::google_accounts_url (an https origin)
  std::chrono::milliseconds callback_limit = std::chrono::seconds(300);
};

// The reply of the code exchange as received (tokens stored sealed), or an
// error text. The reply handed to the interface carries no tokens; see
// `google_login_interface_reply`.
[[nodiscard]] AccountReply google_login(const AccountServer& server, const GoogleLoginOptions& options);

// The reply as the interface gets it: every member that names a secret
// removed, at any depth.
nlohmann::json google_login_interface_reply(const nlohmann::json& reply);

// A copy with the values of secret-named members replaced by "<redacted>",
// at any depth: the form in which bodies are logged.
nlohmann::json redact_json_secrets(const nlohmann::json& value);

// SHA-256 of the verifier's ASCII, URL-safe Base64 without padding.
std::string pkce_challenge(std::string_view verifier);

}  // namespace kx
