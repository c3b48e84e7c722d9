// server/account/account_session.h
//
// The sign-in session commands: registration and its confirmation, sign-in
// and sign-out, the password change, the recent sign-in addresses, the
// current user, the e-mail and phone verification, support requests and the
// update policy. Each returns the reply's JSON value or an error text (an
// account-server code or the server's message), which the command hands to
// the interface unchanged. Remote ones block for their network wait.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/account/account_request.h"

namespace kx {

// Trimmed, no-break spaces dropped, a full-width plus made "+", then only the
// digits and a "+" in front of them are kept.
std::string phone_normalize(std::string_view phone);
// Trimmed and lower-cased (full Unicode).
std::string email_normalize(std::string_view email);

struct RegisterRequest {
  std::string email, password, name, surname, phone;
  std::optional<std::string> company_name;
};
[[nodiscard]] AccountReply server_register(const AccountServer& server, const RegisterRequest& request);
[[nodiscard]] AccountReply server_confirm_registration(const AccountServer& server, std::string_view registration_token,
                                                       std::string_view email_code, std::string_view phone_code,
                                                       std::string_view email);
[[nodiscard]] AccountReply server_login(const AccountServer& server, std::string_view email, std::string_view password);
// Clears the session at once; the server is told in the background (4 s).
nlohmann::json server_logout(const AccountServer& server);
[[nodiscard]] AccountReply server_change_password(const AccountServer& server, std::string_view old_password,
                                                  std::string_view new_password);
bool server_is_logged_in(Database& database);
[[nodiscard]] AccountReply get_recent_login_emails(Database& database);
[[nodiscard]] AccountReply remember_login_email(Database& database, std::string_view email,
                                                std::string_view now_rfc3339);
void set_current_user(Database& database, std::string_view user_id, const std::optional<std::string>& email);
nlohmann::json get_current_user(Database& database);

// The signed-in account's identity for the stored session, as the account
// server reports it: GET /api/auth/me (authorised). Reply {"userId", "email"};
// a reply without a user id (text or number in "userId" or "id") fails with
// "err_server_generic".
[[nodiscard]] AccountReply server_account_identity(const AccountServer& server);

// One authorised POST of the verification paths with the given body.
[[nodiscard]] AccountReply server_verification(const AccountServer& server, std::string_view path,
                                               const nlohmann::json& body);

struct SupportRequest {
  std::string category, subject, message, user, email;
};
[[nodiscard]] AccountReply submit_support_request(const AccountServer& server, const SupportRequest& request);

// Version texts compared number by number ("1.2" equals "1.2.0").
int version_compare(std::string_view a, std::string_view b);
[[nodiscard]] AccountReply check_update(std::string_view base_url);

// "linux x86_64": the operating system and the processor architecture.
std::string client_platform_text();

}  // namespace kx
