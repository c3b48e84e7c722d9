/*
 * Answers a demo client's account requests from maps in memory: sign-in, registration, Google
 * consent, integrations and carrier lookups, served as handlers on loopback servers. The
 * constructor seeds the demo seller first and then installs the routes. A request is tied to its
 * user by a chain: access_ leads from the Bearer token to a refresh token, refresh_ from there to
 * a user id, and users_ to the account. mutex_ guards this state. The helpers user_by_email,
 * user_of, session_for and add_integration take no lock themselves, so their callers hold it.
 */
#include "fakes/demo/demo_account.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "fakes/allegro_fake.h"
#include "fakes/demo/demo_pages.h"
#include "fakes/inpost_merchant_fake.h"
#include "server/account/google_login.h"
#include "server/account/token_bundle.h"
#include "support/integration_http.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx::fakes::demo {
namespace {

using nlohmann::json;

// A body that is broken, empty or no object counts as an object without members. Handlers then
// reach their ordinary refusals instead of an exception.
json body_of(const RecordedRequest& request) {
  json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  return body.is_object() ? body : json::object();
}

// A missing member and one that is no string both give an empty text, so {"password": 12345678}
// reads as no password at all.
std::string text_member(const json& body, const char* key) {
  auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a string of its own, so the result outlives a temporary argument such as the one
// text_member returns.
std::string trimmed(std::string_view text) { return std::string(utf8_trim(text)); }

// An error reply as the account server writes it: the client shows "message".
FakeReply refusal(int status, std::string message) {
  return FakeReply::json(status, json{{"statusCode", status}, {"message", std::move(message)}}.dump());
}

// The reply when user_of finds nobody: a bare 401. A refused login is a 401 as well, but carries a
// message.
FakeReply no_bearer() { return FakeReply{401, {}, ""}; }

bool plausible_email(std::string_view email) {
  const auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && email.find('.', at) != std::string_view::npos &&
         email.back() != '.' && email.find(' ') == std::string_view::npos;
}

// "+" and 9 to 15 digits: what the client's phone normalisation produces.
bool plausible_phone(std::string_view phone) {
  // The size counts the '+', hence 10 to 16 characters; +48600100200 has 12. Testing it first
  // keeps front() away from an empty text.
  if (phone.size() < 10 || phone.size() > 16 || phone.front() != '+') return false;
  return std::all_of(phone.begin() + 1, phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reckoned at each call, so the expiry in a token reply lies 365 days ahead however long the
// server has been running.
std::string in_a_year() { return format_rfc3339_utc(std::chrono::system_clock::now() + std::chrono::hours(24 * 365)); }

}  // namespace

DemoAccountServer::DemoAccountServer(const json& allegro_accounts, AllegroConnected on_allegro_connected)
    : on_allegro_connected_(std::move(on_allegro_connected)) {
  User seller;
  seller.id = kDemoUserId;
  seller.email = kDemoEmail;
  seller.password = kDemoPassword;
  seller.name = "Dorota";
  seller.surname = "Demo";
  seller.phone = "+48600100200";
  {
    std::lock_guard lock(mutex_);
    // The key is read before the move takes effect: std::move is only a cast, and the assignment
    // runs once users_[seller.id] is found. The integrations go to the stored user, as the local
    // one is moved from by then.
    User& stored = users_[seller.id] = std::move(seller);
    // An entry without id, accountName, externalAccountId or token makes at() throw out of the
    // constructor; only the platform has a fallback. A null list adds nothing.
    for (const auto& account : allegro_accounts)
      add_integration(stored, Integration{account.at("id").get<std::uint64_t>(), account.value("platform", "allegro"),
                                          account.at("accountName").get<std::string>(),
                                          account.at("externalAccountId").get<std::string>(),
                                          account.at("token").get<std::string>()});
    // The two links user_of follows, seeded here so that a client still holding this pair from an
    // earlier run is known without a new login.
    refresh_[kDemoRefreshToken] = kDemoUserId;
    access_[kDemoAccessToken] = kDemoRefreshToken;
  }
  route_sessions();
  route_registration();
  route_google();
  route_integrations();
  route_browser_connect("allegro", "allegro");
  route_browser_connect("inpost_merchant", "inpost-merchant");
  route_consent_pages("allegro", "allegro");
  route_consent_pages("inpost_merchant", "inpost-merchant");
  route_carrier_lookups();
  // No release number is below 0.0.0, so a client that compares versions finds nothing newer here.
  account_.reply_at("GET", "/api/update", FakeReply::json(200, json{{"latestVersion", "0.0.0"}}.dump()));
}

// Pairs each setting with the base URL of the server that answers for it. The ports belong to this
// object's servers, so the values hold only for its lifetime.
std::vector<std::pair<std::string, std::string>> DemoAccountServer::settings() const {
  return {{"KARTONIX_ACCOUNT_SERVER_URL", account_.base_url()},
          {"KARTONIX_GOOGLE_ACCOUNTS_URL", consent_.base_url()},
          {"KARTONIX_SHIPX_API_URL", shipx_.base_url()},
          {"KARTONIX_INPOST_MERCHANT_API_URL", inpost_merchant_.base_url()}};
}

std::vector<json> DemoAccountServer::support_requests() const {
  // The list is copied under the lock, so the caller can read it while further requests come in.
  std::lock_guard lock(mutex_);
  return support_;
}

// Compares exactly, so callers pass an address already trimmed and in lower case. The pointer
// stays good while other users are added, since a std::map does not move its elements; nullptr
// means no such account.
DemoAccountServer::User* DemoAccountServer::user_by_email(const std::string& email) {
  for (auto& [id, user] : users_)
    if (user.email == email) return &user;
  return nullptr;
}

// Follows the token link by link, and a missing link gives nullptr. Once a refresh token is gone
// from refresh_, the access tokens that point to it no longer find a user.
DemoAccountServer::User* DemoAccountServer::user_of(const RecordedRequest& request) {
  const std::string header = request.header("Authorization").value_or("");
  if (!header.starts_with("Bearer ")) return nullptr;
  auto session = access_.find(header.substr(7));
  if (session == access_.end()) return nullptr;
  auto owner = refresh_.find(session->second);
  if (owner == refresh_.end()) return nullptr;
  auto user = users_.find(owner->second);
  return user == users_.end() ? nullptr : &user->second;
}

// Records the session as well as describing it. Another login of an ordinary user adds a second
// pair beside the first. For the demo seller the same two entries are written again, which brings
// them back after a logout erased them.
json DemoAccountServer::session_for(const User& user) {
  // The demo seller always gets the seeded pair, which the stand-ins know
  // again after a restart: a demo data folder stays signed in across runs.
  const bool seller = user.id == kDemoUserId;
  const std::string refresh = seller ? kDemoRefreshToken : random_token();
  const std::string access = seller ? kDemoAccessToken : random_token();
  refresh_[refresh] = user.id;
  access_[access] = refresh;
  return json{{"accessToken", access}, {"refreshToken", refresh}, {"user", {{"id", user.id}, {"email", user.email}}}};
}

// The returned reference points into user.integrations and holds only until that vector next grows
// or shrinks, so callers use it at once and do not keep it.
DemoAccountServer::Integration& DemoAccountServer::add_integration(User& user, Integration integration) {
  // The same outside account connected again replaces its entry (a new
  // token) and keeps its id, as a reconnect does.
  for (auto& existing : user.integrations) {
    if (existing.platform == integration.platform && existing.external_id == integration.external_id) {
      existing.account_name = integration.account_name;
      existing.token = integration.token;
      return existing;
    }
  }
  // Id 0 asks for the next free number; a seeded account comes with its own id and keeps it.
  if (integration.id == 0) integration.id = next_integration_id_++;
  // Copied out because the entry is moved away on the next line, while the route and its handler
  // still need the number.
  const std::uint64_t id = integration.id;
  user.integrations.push_back(std::move(integration));
  // The handler captures the id and not the entry, whose place in the vector can change. It runs
  // later, on a request, and takes the lock then; while the route is being added the caller
  // already holds it.
  account_.handle_at("DELETE", "/api/integrations/" + std::to_string(id), [this, id](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    User* owner = user_of(request);
    if (!owner) return no_bearer();
    // The sizes before and after tell whether something was removed. The search covers only the
    // signed-in user's own list, so another user's id gives 404, and so does a second DELETE, as
    // the route stays installed.
    const auto before = owner->integrations.size();
    std::erase_if(owner->integrations, [id](const Integration& entry) { return entry.id == id; });
    if (owner->integrations.size() == before) return refusal(404, "Nie znaleziono integracji.");
    return FakeReply::json(200, json{{"status", "disconnected"}}.dump());
  });
  return user.integrations.back();
}

void DemoAccountServer::route_sessions() {
  account_.handle_at("POST", "/api/auth/login", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    const std::string email = utf8_to_lower(trimmed(text_member(body, "email")));
    const std::string password = text_member(body, "password");
    std::lock_guard lock(mutex_);
    User* user = user_by_email(email);
    // An account made through Google has an empty password. Without the empty() test a login with
    // no password would open it.
    if (!user || user->password.empty() || user->password != password)
      return refusal(401, "Nieprawidłowy e-mail lub hasło");
    return FakeReply::json(200, session_for(*user).dump());
  });
  account_.handle_at("POST", "/api/auth/refresh", [this](const RecordedRequest& request) {
    const std::string refresh = text_member(body_of(request), "refreshToken");
    std::lock_guard lock(mutex_);
    if (!refresh_.contains(refresh)) return refusal(401, "invalid refresh token");
    // Only the access token is new: the reply repeats the refresh token, and access tokens issued
    // earlier keep working. This holds for the demo seller too, who gets a random one here.
    const std::string access = random_token();
    access_[access] = refresh;
    return FakeReply::json(200, json{{"accessToken", access}, {"refreshToken", refresh}}.dump());
  });
  account_.handle_at("POST", "/api/auth/logout", [this](const RecordedRequest& request) {
    const std::string refresh = text_member(body_of(request), "refreshToken");
    std::lock_guard lock(mutex_);
    // The session ends: its refresh token and every access token it issued.
    if (refresh_.erase(refresh) > 0) std::erase_if(access_, [&](const auto& entry) { return entry.second == refresh; });
    // The answer is the same for an unknown token, so a logout can be repeated.
    return FakeReply::json(200, json{{"status", "ok"}}.dump());
  });
  account_.handle_at("GET", "/api/auth/me", [this](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    return FakeReply::json(
        200,
        json{{"userId", user->id}, {"email", user->email}, {"name", user->name}, {"surname", user->surname}}.dump());
  });
  account_.handle_at("POST", "/api/auth/change-password", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    // An account without a password is refused here even when oldPassword is empty too, so this
    // route cannot give a Google account its first password.
    if (user->password.empty() || text_member(body, "oldPassword") != user->password)
      return refusal(400, "Aktualne hasło jest nieprawidłowe.");
    const std::string next = text_member(body, "newPassword");
    if (next.size() < 8) return refusal(400, "Nowe hasło musi mieć co najmniej 8 znaków.");
    user->password = next;
    return FakeReply::json(200, json{{"status", "ok"}}.dump());
  });
  account_.handle_at("POST", "/api/support", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    if (!user_of(request)) return no_bearer();
    if (trimmed(text_member(body, "message")).empty()) return refusal(400, "Treść zgłoszenia jest pusta.");
    support_.push_back(body);
    char number[32];
    // The request is already in the list, so the first one gets ZGL-0001 and the twelfth ZGL-0012.
    // With the prefix and the longest 64-bit count, 20 digits, the text still fits into 32 bytes.
    std::snprintf(number, sizeof number, "ZGL-%04zu", support_.size());
    return FakeReply::json(201, json{{"id", number}, {"status", "received"}}.dump());
  });
}

void DemoAccountServer::route_registration() {
  account_.handle_at("POST", "/api/auth/register", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    // Built from the request alone, so the checks need no lock. It has no id yet: the user waits
    // in registrations_ and joins users_ only when confirm sees both codes.
    User user;
    user.email = utf8_to_lower(trimmed(text_member(body, "email")));
    user.password = text_member(body, "password");
    user.name = trimmed(text_member(body, "name"));
    user.surname = trimmed(text_member(body, "surname"));
    user.phone = text_member(body, "phone");
    if (!plausible_email(user.email)) return refusal(400, "Podaj poprawny adres e-mail.");
    if (user.password.size() < 8) return refusal(400, "Hasło musi mieć co najmniej 8 znaków.");
    if (user.name.empty() || user.surname.empty()) return refusal(400, "Podaj imię i nazwisko.");
    if (!plausible_phone(user.phone))
      return refusal(400, "Podaj numer telefonu z numerem kierunkowym kraju, np. +48 600 100 200.");
    std::lock_guard lock(mutex_);
    // Checked again in confirm, because two registrations for one address can wait side by side,
    // or a Google sign-in can make the account in between.
    if (user_by_email(user.email)) return refusal(409, "Konto z tym adresem e-mail już istnieje.");
    const std::string token = random_token();
    registrations_[token] = std::move(user);
    return FakeReply::json(201, json{{"registrationToken", token}}.dump());
  });
  account_.handle_at("POST", "/api/auth/register/confirm", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    auto pending = registrations_.find(text_member(body, "registrationToken"));
    if (pending == registrations_.end())
      return refusal(400, "Rejestracja wygasła albo nie istnieje. Zarejestruj się ponownie.");
    // A wrong code leaves the waiting registration in place, so the same token can be tried again
    // with the right one.
    if (text_member(body, "emailCode") != kEmailCode) return refusal(400, "Nieprawidłowy kod z e-maila.");
    if (text_member(body, "phoneCode") != kSmsCode) return refusal(400, "Nieprawidłowy kod SMS.");
    if (user_by_email(pending->second.email)) {
      registrations_.erase(pending);
      return refusal(409, "Konto z tym adresem e-mail już istnieje.");
    }
    // Moved out before the erase, which destroys the entry that pending points to.
    User user = std::move(pending->second);
    registrations_.erase(pending);
    user.id = "demo-user-" + std::to_string(next_user_number_++);
    const User& stored = users_[user.id] = std::move(user);
    return FakeReply::json(201, session_for(stored).dump());
  });

  // The verification roads of a signed-in user: the demo's codes confirm.
  account_.handle_at("POST", "/api/auth/verification/status", [this](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    // An account comes from a confirmed registration, a Google sign-in or the seed, so its address
    // counts as verified. The phone counts once there is one, since it is stored only after the
    // SMS code; an account new from Google has none.
    return FakeReply::json(200, json{{"emailVerified", true},
                                     {"phoneVerified", !user->phone.empty()},
                                     {"email", user->email},
                                     {"phone", user->phone}}
                                    .dump());
  });
  // Nothing is sent and no state changes: the codes are constants, so the one already known stays
  // good.
  for (const char* path : {"/api/auth/verification/email/resend", "/api/auth/verification/phone/resend"}) {
    account_.handle_at("POST", path, [this](const RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      if (!user_of(request)) return no_bearer();
      return FakeReply::json(200, json{{"status", "sent"}}.dump());
    });
  }
  account_.handle_at("POST", "/api/auth/verification/email/confirm", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    if (!user_of(request)) return no_bearer();
    // Nothing is stored on success, because the status route reports the address as verified
    // anyway.
    if (text_member(body, "code") != kEmailCode) return refusal(400, "Nieprawidłowy kod z e-maila.");
    return FakeReply::json(200, json{{"emailVerified", true}}.dump());
  });
  account_.handle_at("POST", "/api/auth/verification/phone/confirm", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    if (text_member(body, "code") != kSmsCode) return refusal(400, "Nieprawidłowy kod SMS.");
    const std::string phone = text_member(body, "phone");
    if (!plausible_phone(phone)) return refusal(400, "Nieprawidłowy numer telefonu.");
    // The number comes from this request and replaces the stored one. From here on the status
    // route and a Google sign-in see a verified phone.
    user->phone = phone;
    return FakeReply::json(200, json{{"phoneVerified", true}}.dump());
  });
}

// The sign-in takes three steps, each handing on a one-time key. The chooser stores a flow under
// its id, approve trades the flow for a code in google_codes_, and the account server trades the
// code for a session. Deny uses up the flow as well, but returns an error to the redirect address.
void DemoAccountServer::route_google() {
  account_.reply_at("GET", "/api/auth/google-client",
                    FakeReply::json(200, json{{"googleClientId", kGoogleClientId}}.dump()));

  // The account chooser. The flow is kept here; the page's forms carry only
  // its id and the chosen address.
  consent_.handle("GET", "/o/oauth2/v2/auth", [this](const RecordedRequest& request) {
    GoogleFlow flow{query_value(request, "redirect_uri"), query_value(request, "state"),
                    query_value(request, "code_challenge")};
    // The colon belongs to the prefix, so a port has to follow and a host that merely begins
    // alike, such as localhost.example, does not match.
    const bool loopback =
        flow.redirect_uri.starts_with("http://127.0.0.1:") || flow.redirect_uri.starts_with("http://localhost:");
    // Answered with a page and not a redirect, since the redirect address may be the very thing
    // that is wrong.
    if (query_value(request, "client_id") != kGoogleClientId || query_value(request, "response_type") != "code" ||
        query_value(request, "code_challenge_method") != "S256" || flow.challenge.empty() || !loopback)
      return html_page(400, "Błąd 400: invalid_request",
                       "<p>Ta aplikacja wysłała nieprawidłowe żądanie logowania.</p>");
    const std::string id = random_token();
    std::string accounts;
    {
      // The lock covers only the maps; the page is put together after it is released.
      std::lock_guard lock(mutex_);
      google_flows_[id] = flow;
      for (const auto& [user_id, user] : users_) {
        // Name and address can come from a registration, so they are escaped: a quote in one would
        // otherwise end the value attribute early.
        accounts += "<form action=\"/o/oauth2/v2/approve\"><input type=\"hidden\" name=\"flow\" value=\"" + id +
                    "\"><input type=\"hidden\" name=\"email\" value=\"" + html_escaped(user.email) +
                    "\"><button class=\"account\" type=\"submit\">" + html_escaped(user.name + " " + user.surname) +
                    "<br><small>" + html_escaped(user.email) + "</small></button></form>";
      }
    }
    return html_page(
        200, "Wybierz konto",
        "<p>aby przejść do aplikacji <b>Kartonix</b></p>" + accounts +
            "<form action=\"/o/oauth2/v2/approve\"><input type=\"hidden\" name=\"flow\" value=\"" + id +
            "\"><label for=\"email\">Użyj innego konta</label><input id=\"email\" type=\"email\" name=\"email\" "
            "required placeholder=\"adres@example.pl\"><p><button class=\"primary\" type=\"submit\">Dalej</button>"
            "</p></form><form action=\"/o/oauth2/v2/deny\"><input type=\"hidden\" name=\"flow\" value=\"" +
            id + "\"><button type=\"submit\">Anuluj</button></form>");
  });
  auto finish_flow = [this](const RecordedRequest& request, bool approved) {
    std::lock_guard lock(mutex_);
    auto found = google_flows_.find(query_value(request, "flow"));
    if (found == google_flows_.end())
      return html_page(400, "Sesja logowania wygasła", "<p>Wróć do aplikacji i zacznij logowanie od nowa.</p>");
    // The flow is used up before the address is checked. Reloading the approve page, or sending a
    // bad address, therefore means starting over from the application.
    GoogleFlow flow = std::move(found->second);
    google_flows_.erase(found);
    // A redirect address may already have a query: /cb continues with '?', /cb?x=1 with '&'.
    const char joint = flow.redirect_uri.find('?') == std::string::npos ? '?' : '&';
    // The state is the client's own text and goes back encoded, so that an '&' within it does not
    // start a new parameter.
    const std::string state = percent_encode_url_component(flow.state);
    if (!approved) return redirect_to(flow.redirect_uri + joint + "error=access_denied&state=" + state);
    const std::string email = utf8_to_lower(trimmed(query_value(request, "email")));
    if (!plausible_email(email))
      return html_page(400, "Nieprawidłowy adres", "<p>Wróć do aplikacji i zacznij logowanie od nowa.</p>");
    const std::string code = random_token();
    // The code remembers the redirect address and the challenge, which the exchange compares. They
    // are copied, as the redirect below still reads the address.
    google_codes_[code] = GoogleCode{email, flow.redirect_uri, flow.challenge};
    return redirect_to(flow.redirect_uri + joint + "state=" + state + "&code=" + code +
                       "&scope=email%20profile%20openid");
  };
  // The handlers outlive this method, so each holds its own copy of finish_flow.
  consent_.handle("GET", "/o/oauth2/v2/approve",
                  [finish_flow](const RecordedRequest& request) { return finish_flow(request, true); });
  consent_.handle("GET", "/o/oauth2/v2/deny",
                  [finish_flow](const RecordedRequest& request) { return finish_flow(request, false); });

  // The code exchange: the code once, for the address it was sent to, with
  // the verifier whose challenge the chooser was given.
  account_.handle_at("POST", "/api/auth/google", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    auto found = google_codes_.find(text_member(body, "code"));
    if (found == google_codes_.end()) return refusal(400, "Kod logowania Google jest nieprawidłowy lub wygasł.");
    // Taken out before the checks, so a wrong verifier or address spends the code too, and a
    // second try gets the same 400 as an unknown one.
    GoogleCode code = std::move(found->second);
    google_codes_.erase(found);
    if (text_member(body, "redirectUri") != code.redirect_uri ||
        pkce_challenge(text_member(body, "codeVerifier")) != code.challenge)
      return refusal(400, "Kod logowania Google jest nieprawidłowy lub wygasł.");
    User* user = user_by_email(code.email);
    // Noted before user is pointed at the new account, after which the two cases could no longer
    // be told apart.
    const bool is_new = user == nullptr;
    if (is_new) {
      User made;
      made.id = "demo-user-" + std::to_string(next_user_number_++);
      made.email = code.email;
      made.name = code.email.substr(0, code.email.find('@'));
      // Points at the element in the map, not at the local made, which ends with this block.
      user = &(users_[made.id] = std::move(made));
    }
    json reply = session_for(*user);
    reply["email"] = user->email;
    reply["isNewUser"] = is_new;
    reply["requiresPhoneVerification"] = user->phone.empty();
    return FakeReply::json(200, reply.dump());
  });
}

void DemoAccountServer::route_integrations() {
  account_.handle_at("GET", "/api/integrations", [this](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    // An explicit array, so a user without integrations gets [] and not null. The tokens are left
    // out here; the tokens route below hands them out.
    json list = json::array();
    for (const auto& entry : user->integrations)
      list.push_back({{"id", entry.id},
                      {"platform", entry.platform},
                      {"accountName", entry.account_name},
                      {"externalAccountId", entry.external_id},
                      {"status", "ACTIVE"}});
    return FakeReply::json(200, list.dump());
  });
  account_.handle_at("GET", "/api/integrations/tokens", [this](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    // Taken once before the loop, so the tokens of one reply expire together.
    const std::string expires = in_a_year();
    json tokens = json::array();
    for (const auto& entry : user->integrations)
      tokens.push_back({{"integrationId", entry.id}, {"token", entry.token}, {"expiresAt", expires}});
    // The tokens travel as claims made out to this user, in a bundle that account_ signs, not as
    // plain members of the reply.
    json claims = AccountServerFake::valid_claims(user->id, integration_bundle_audience(), integration_bundle_issuer(),
                                                  std::move(tokens));
    return FakeReply::json(200, account_.signed_bundle_reply(std::move(claims), request));
  });

  // Keys that the demo's Erli and ShipX accept; the real server checks them
  // with the platform and refuses a key the platform refuses.
  account_.handle_at("POST", "/api/integrations/erli/connect", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    if (trimmed(text_member(body, "apiKey")) != kErliKey)
      return refusal(
          400, std::string("Erli odrzuciło ten klucz API. W wersji demonstracyjnej działa klucz ") + kErliKey + ".");
    std::string name = trimmed(text_member(body, "accountName"));
    if (name.empty()) name = "Sklep Erli Demo";
    // The fixed outside id makes a second connect by the same user meet the first entry, which
    // keeps its id and takes the new name. The reference reaches the stored entry, so the token
    // set through it is the one the bundle later carries.
    Integration& added = add_integration(*user, Integration{0, "erli", name, "erli-demo-shop", ""});
    // The key itself is the token the bundle hands back for Erli requests.
    added.token = kErliKey;
    return FakeReply::json(201, json{{"id", added.id}, {"platform", "erli"}, {"status", "ACTIVE"}}.dump());
  });
  account_.handle_at("POST", "/api/integrations/inpost/connect", [this](const RecordedRequest& request) {
    const json body = body_of(request);
    std::lock_guard lock(mutex_);
    User* user = user_of(request);
    if (!user) return no_bearer();
    if (trimmed(text_member(body, "apiKey")) != kShipxToken)
      return refusal(400, std::string("InPost ShipX odrzucił ten token. W wersji demonstracyjnej działa token ") +
                              kShipxToken + ".");
    std::string name = trimmed(text_member(body, "accountName"));
    if (name.empty()) name = "InPost ShipX";
    Integration& added = add_integration(*user, Integration{0, "inpost", name, "shipx-1001", kShipxToken});
    // The client needs added.id, not the 0 passed in: the DELETE route of this integration is
    // built from it.
    return FakeReply::json(201, json{{"id", added.id}, {"platform", "inpost"}, {"status", "ACTIVE"}}.dump());
  });
}

void DemoAccountServer::route_carrier_lookups() {
  // ShipX names the organisation of a token it accepts: the stand-in's own
  // organisation route (shipx_ is a ShipxFake).

  // Every organisation the seller connects holds twelve demo orders (with
  // ids of its own), answered page by page with their total, as the
  // platform does; one with orders of its own (fakes/demo/demo_merchant.h)
  // answers with those.
  inpost_merchant_.server().set_reply_filter([](const RecordedRequest& request, FakeReply reply) {
    constexpr std::string_view kPrefix = "/v1/organizations/", kSuffix = "/orders";
    // Only a GET that would end in 404 is replaced, so a reply given by another route stands. The
    // length test keeps the subtraction below from wrapping: in /v1/organizations/orders, 24
    // characters, prefix and suffix share a slash, while together they need 25. It also turns away
    // an empty organisation id.
    if (request.method != "GET" || reply.status != 404 || !request.path.starts_with(kPrefix) ||
        !request.path.ends_with(kSuffix) || request.path.size() <= kPrefix.size() + kSuffix.size())
      return reply;
    const std::string org = request.path.substr(kPrefix.size(), request.path.size() - kPrefix.size() - kSuffix.size());
    // A slash means a deeper path, such as /v1/organizations/7/x/orders, which is not an
    // organisation's order list.
    if (org.find('/') != std::string::npos) return reply;
    constexpr std::size_t kOrders = 12;
    auto query = query_of(request.target);
    // A missing parameter takes the fallback, but one that is no number reads as 0, so limit=abc
    // gives an empty page.
    auto number = [&](const char* name, std::size_t fallback) {
      auto found = query.find(name);
      return found == query.end() ? fallback
                                  : static_cast<std::size_t>(std::strtoull(found->second.c_str(), nullptr, 10));
    };
    const std::size_t offset = number("offset", 0), limit = number("limit", 30);
    json data = json::array();
    // Offset 10 with limit 30 gives i = 10 and 11, the orders ending in -1011 and -1012. From
    // offset 12 on the page is empty, while the total stays 12, so a client can tell that it has
    // read them all.
    for (std::size_t i = offset; i < kOrders && i < offset + limit; ++i)
      data.push_back(make_merchant_order(org + "-" + std::to_string(1001 + i), static_cast<int>(i)));
    return FakeReply::json(200, json{{"data", data}, {"page", {{"total", kOrders}}}}.dump());
  });
  // The merchant platform names the organisations of a connected account.
  inpost_merchant_.server().handle("GET", "/account/v1/organizations", [this](const RecordedRequest& request) {
    // This token is the integration's own, not one from access_, so user_of does not apply. The
    // header is compared with the stored token of each merchant integration, and the first match
    // names its one organisation.
    const std::string header = request.header("Authorization").value_or("");
    std::lock_guard lock(mutex_);
    for (const auto& [id, user] : users_)
      for (const auto& entry : user.integrations)
        if (entry.platform == "inpost_merchant" && header == "Bearer " + entry.token)
          return FakeReply::json(
              200, json{{"items", json::array({{{"id", entry.external_id}, {"name", entry.account_name}}})}}.dump());
    return FakeReply::json(401, json{{"error", "unauthorized"}}.dump());
  });
}

}  // namespace kx::fakes::demo
