// Sign-in, registration, session, verification, support and update policy
// against the account server stand-in.
#include "server/account/account_session.h"

#include <gtest/gtest.h>

#include "account_fixture.h"

namespace kx {
namespace {

using fakes::FakeReply;
using SessionTest = testing::AccountFixture;

// Keeps the digits, and a plus only when no digit came before it; blanks, dashes and letters are
// dropped. So " +48 600-100-200 " becomes "+48600100200", while "brak" leaves nothing. The result
// is not checked for being a usable number: a lone "+" passes through.
TEST(PhoneNormalize, CaseTable) {
  const std::pair<const char*, const char*> cases[] = {
      {" +48 600-100-200 ", "+48600100200"},
      {"600+100", "600100"},    // a plus after a digit is dropped
      {"0048 600", "0048600"},  // leading zeros kept
      {"\xEF\xBC\x8B"
       "48 600",
       "+48600"},  // full-width plus at the start
      {"600\xC2\xA0"
       "100",
       "600100"},  // no-break space
      {"brak", ""},
      {"+", "+"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(phone_normalize(input), expected) << input;
}

// Versions are compared part by part as numbers, not as text, which is why 10 ranks above 6. A
// missing part counts as 0, and so does a part that is not a number: "v1" reads as 0 and ranks
// below "1.0". A leading plus is accepted, so "+2" reads as 2.
TEST(VersionCompare, CaseTable) {
  EXPECT_LT(version_compare("1.2.6", "1.2.10"), 0);
  EXPECT_EQ(version_compare("1.2", "1.2.0"), 0);
  EXPECT_LT(version_compare("1.2.6-beta", "1.2.1"), 0);  // "6-beta" reads as 0
  EXPECT_LT(version_compare("v1", "1.0"), 0);
  EXPECT_EQ(version_compare("99999999999999999999", "0"), 0);  // beyond u64 reads as 0
  EXPECT_GT(version_compare("+2", "1"), 0);
}

TEST_F(SessionTest, LoginStoresSealedTokensAndTheNormalisedAddress) {
  server_.reply_at("POST", "/api/auth/login",
                   FakeReply::json(200, R"({"accessToken":"clear-access-AAA","refreshToken":"clear-refresh-BBB"})"));
  // The address is trimmed and put in lower case both for the request and for the settings; the
  // password is sent as typed.
  auto reply = server_login(server(), "  Jan.Kowalski@Example.PL ", "tajne");
  ASSERT_TRUE(reply) << reply.error().text;
  // The caller gets only a status. The tokens go into the settings and are not handed on in the
  // reply.
  EXPECT_EQ(*reply, nlohmann::json({{"status", "ok"}}));
  auto sent = nlohmann::json::parse(server_.requests_at("POST", "/api/auth/login").at(0).body);
  EXPECT_EQ(sent, nlohmann::json({{"email", "jan.kowalski@example.pl"}, {"password", "tajne"}}));
  // A sign-in has no session yet, so it goes out without a bearer header.
  EXPECT_FALSE(server_.requests_at("POST", "/api/auth/login")[0].header("Authorization"));
  EXPECT_EQ(secret(kAccessTokenKey), "clear-access-AAA");
  EXPECT_EQ(app_settings_get(*database_, "srv_user_email"), "jan.kowalski@example.pl");
  EXPECT_TRUE(server_is_logged_in(*database_));
  // The tokens are nowhere in the database file in the clear.
  std::string bytes = file_bytes();
  EXPECT_EQ(bytes.find("clear-access-AAA"), std::string::npos);
  EXPECT_EQ(bytes.find("clear-refresh-BBB"), std::string::npos);
}

TEST_F(SessionTest, SignInRepliesWithoutTopLevelTokensStoreNothing) {
  // Sign-in is stricter than the refresh: tokens under "data" are not looked for, and both must be
  // present and not empty. In the second body a good access token is of no use beside an empty
  // refresh token.
  const char* bodies[] = {R"({"data":{"accessToken":"a","refreshToken":"r"}})",
                          R"({"accessToken":"a","refreshToken":""})", "[]"};
  for (const char* body : bodies) {
    server_.reply_at("POST", "/api/auth/login", FakeReply::json(200, body));
    auto reply = server_login(server(), "a@b.pl", "x");
    ASSERT_FALSE(reply) << body;
    EXPECT_EQ(reply.error().text, "err_server_generic");
    // Checked after each body, so that half a pair left behind by one of them would be noticed.
    EXPECT_FALSE(server_is_logged_in(*database_));
  }
  // A 401 at sign-in means the credentials were refused. It passes on the server's message and
  // does not end in the code for a lost session.
  server_.reply_at("POST", "/api/auth/login", FakeReply::json(401, R"({"message":"Złe hasło"})"));
  EXPECT_EQ(server_login(server(), "a@b.pl", "x").error().text, "Złe hasło");
  server_.reply_at("POST", "/api/auth/login", FakeReply::json(502, ""));
  EXPECT_EQ(server_login(server(), "a@b.pl", "x").error().text, "err_server_unavailable");
}

TEST_F(SessionTest, RegistrationAndConfirmation) {
  server_.reply_at("POST", "/api/auth/register", FakeReply::json(201, R"({"registrationToken":"rt"})"));
  // Each field has its own rule: the address is trimmed and put in lower case, the names are
  // trimmed, the phone is normalised, and the password keeps its trailing blank. A company name of
  // blanks alone is left out of the request.
  auto reply = server_register(server(), {" A@B.pl", "pw ", " Jan ", " Nowak", "+48 600 100 200", "   "});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, nlohmann::json({{"registrationToken", "rt"}}));
  auto sent = nlohmann::json::parse(server_.requests_at("POST", "/api/auth/register").at(0).body);
  EXPECT_EQ(sent, nlohmann::json({{"email", "a@b.pl"},
                                  {"password", "pw "},
                                  {"name", "Jan"},
                                  {"surname", "Nowak"},
                                  {"phone", "+48600100200"}}));
  (void)server_register(server(), {"a@b.pl", "p", "n", "s", "1", " Firma "});
  // Being blank only decides whether the company name is sent; a name that is sent keeps its outer
  // blanks.
  EXPECT_EQ(nlohmann::json::parse(server_.requests_at("POST", "/api/auth/register").at(1).body)["companyName"],
            " Firma ");
  // Registering alone opens no session. The tokens arrive with the confirmation below.
  EXPECT_FALSE(server_is_logged_in(*database_));

  server_.reply_at("POST", "/api/auth/register/confirm",
                   FakeReply::json(200, R"({"accessToken":"a2","refreshToken":"r2","user":{"id":"u-9"}})"));
  // The codes are trimmed before they are sent. The address is not part of the request; it is only
  // stored as the signed-in user's.
  auto confirmed = server_confirm_registration(server(), "rt", " 111 ", " 222 ", " Jan@B.pl ");
  ASSERT_TRUE(confirmed) << confirmed.error().text;
  EXPECT_EQ((*confirmed)["user"]["id"], "u-9");
  EXPECT_EQ(nlohmann::json::parse(server_.requests_at("POST", "/api/auth/register/confirm").at(0).body),
            nlohmann::json({{"registrationToken", "rt"}, {"emailCode", "111"}, {"phoneCode", "222"}}));
  EXPECT_EQ(secret(kRefreshTokenKey), "r2");
  EXPECT_EQ(app_settings_get(*database_, "srv_user_email"), "Jan@B.pl");  // typed case kept
}

TEST_F(SessionTest, LogoutClearsTheSessionAndTellsTheServer) {
  sign_in();
  app_settings_set(*database_, "srv_user_email", "a@b.pl");
  server_.reply_at("POST", "/api/auth/logout", FakeReply::json(204, ""));
  // Returns null with the local session already gone; it does not wait for the server to hear of
  // it.
  EXPECT_EQ(server_logout(server()), nullptr);
  EXPECT_FALSE(server_is_logged_in(*database_));
  EXPECT_EQ(get_current_user(*database_), nlohmann::json({{"email", ""}, {"userId", ""}}));
  // The request may arrive after the logout has returned, so the test polls for it: up to 200
  // rounds of 10 ms, about two seconds, and it stops as soon as the request is there.
  for (int i = 0; i < 200 && server_.requests_at("POST", "/api/auth/logout").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto sent = server_.requests_at("POST", "/api/auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  // The settings are empty by now, so the token must have been read before the session was
  // cleared.
  EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json({{"refreshToken", "refresh-1"}}));
}

TEST_F(SessionTest, RecentLoginEmailsKeepTheNewestEight) {
  // Text without an at sign is ignored and answered with null, not with an error. The size check
  // below would not show it, as the list is cut to eight anyway.
  EXPECT_EQ(remember_login_email(*database_, "bez-malpy", "2026-01-01T00:00:00+00:00").value(), nullptr);
  // Nine addresses, one second apart, in mixed case and with outer blanks: one more than the list
  // holds.
  for (int i = 0; i < 9; ++i)
    ASSERT_TRUE(remember_login_email(*database_, " User" + std::to_string(i) + "@X.pl ",
                                     "2026-01-01T00:00:0" + std::to_string(i) + "+00:00"));
  // The same address as the last one of the loop once it is normalised. It raises that row's count
  // to 2 and makes it the newest, without pushing another address out.
  ASSERT_TRUE(remember_login_email(*database_, "user8@x.pl", "2026-01-01T00:01:00+00:00"));
  auto emails = get_recent_login_emails(*database_);
  ASSERT_TRUE(emails) << emails.error().text;
  ASSERT_EQ(emails->size(), 8u);
  EXPECT_EQ((*emails)[0], "user8@x.pl");
  EXPECT_EQ((*emails)[7], "user1@x.pl");  // user0 (oldest) removed by the ninth address
  EXPECT_EQ(scalar("SELECT use_count FROM recent_login_emails WHERE email='user8@x.pl'"), "2");
}

TEST_F(SessionTest, VerificationRefreshesAnExpiredSessionOnce) {
  sign_in("old", "refresh-1");
  // The stored token is "old", so the first call gets a 401. The renewal brings "new", and the
  // repeated call receives this reply.
  server_.require_bearer("POST", "/api/auth/verification/status", "new", FakeReply::json(200, R"({"email":true})"));
  server_.accept_refresh("refresh-1", "new", "refresh-2");
  auto reply = server_verification(server(), "/api/auth/verification/status", nlohmann::json::object());
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, nlohmann::json({{"email", true}}));
  EXPECT_EQ(server_.requests_at("POST", "/api/auth/refresh").size(), 1u);
}

TEST_F(SessionTest, SupportRequestsAreCutAndEmptyOnesNotSent) {
  sign_in();
  server_.require_bearer("POST", "/api/support", "access-1", FakeReply::json(200, "{}"));
  // A message of blanks and line breaks counts as empty and is refused before any request is made,
  // which the next check confirms.
  EXPECT_EQ(submit_support_request(server(), {"k", "s", " \n\t ", "u", "e"}).error().text, "err_support_empty");
  EXPECT_TRUE(server_.requests_at("POST", "/api/support").empty());
  // With the character put in front, the message has 6000 characters but 6001 bytes. The cut keeps
  // 5000 characters, so that one and 4999 of the x. Counting bytes would leave one x fewer.
  std::string long_message(5999, 'x');
  long_message = "\xC5\xBC" + long_message;  // one non-ASCII character counts once
  // The category is trimmed first and cut to 120 afterwards. The other way round, the two blanks
  // would use up places and leave 118 letters.
  auto reply = submit_support_request(server(), {"  " + std::string(130, 'c'), "t", long_message, "u", "e"});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, nullptr);
  auto sent = nlohmann::json::parse(server_.requests_at("POST", "/api/support").at(0).body);
  EXPECT_EQ(sent["category"], std::string(120, 'c'));
  EXPECT_EQ(sent["message"], "\xC5\xBC" + std::string(4999, 'x'));
  EXPECT_EQ(sent["appVersion"], "1.2.6");
  EXPECT_EQ(sent["platform"], client_platform_text());
  // Ties this test to a Linux build; on another system the text would begin differently.
  EXPECT_TRUE(sent["platform"].get<std::string>().starts_with("linux "));
}

TEST_F(SessionTest, UpdatePolicy) {
  struct Case {
    FakeReply reply;
    std::string latest, minimum;
    bool available, required;
    const char* error_prefix;
  };
  // The running version is 1.2.6. An update is available when the latest is above it and required
  // when the minimum is above it; the two are judged apart, so the third row requires an update
  // although its latest is older. A missing latest counts as the running version, a missing or
  // null minimum as 0.0.0. A list is read by position, latest then minimum. A number instead of
  // text, or the same key twice, fails the whole reply.
  const Case cases[] = {
      {FakeReply::json(200, "{}"), "1.2.6", "0.0.0", false, false, nullptr},
      {FakeReply::json(200, R"({"latestVersion":"1.2.10","minimumRequiredVersion":null})"), "1.2.10", "0.0.0", true,
       false, nullptr},
      {FakeReply::json(200, R"(["1.0.0","1.3"])"), "1.0.0", "1.3", false, true, nullptr},
      {FakeReply::json(404, ""), "", "", false, false, "serwer odrzucil polityke aktualizacji: "},
      {FakeReply::json(200, R"({"latestVersion":2})"), "", "", false, false, "nieprawidlowa odpowiedz serwera: "},
      {FakeReply::json(200, R"({"latestVersion":"1","latestVersion":"2"})"), "", "", false, false,
       "nieprawidlowa odpowiedz serwera: duplicate field `latestVersion`"},
  };
  for (const auto& c : cases) {
    server_.reply_at("GET", "/api/update", c.reply);
    auto reply = check_update(server_.base_url());
    if (c.error_prefix) {
      ASSERT_FALSE(reply) << c.reply.body;
      // Only the start is compared, since some rows leave the end of the message open.
      EXPECT_TRUE(reply.error().text.starts_with(c.error_prefix)) << reply.error().text;
      continue;
    }
    // Ends the test before the reply is read, because the value of a failed result must not be
    // touched.
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(*reply, nlohmann::json({{"currentVersion", "1.2.6"},
                                      {"latestVersion", c.latest},
                                      {"minimumRequiredVersion", c.minimum},
                                      {"downloadUrl", ""},
                                      {"updateAvailable", c.available},
                                      {"updateRequired", c.required}}))
        << c.reply.body;
  }
  // The update check needs no session and sends no bearer header; it gets just the base address,
  // not the database.
  EXPECT_FALSE(server_.requests_at("GET", "/api/update")[0].header("Authorization"));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

using fakes::FakeReply;
using IdentityTest = testing::AccountFixture;

TEST_F(IdentityTest, AccountIdentityReadsTheUserIdOfTheSession) {
  // Stores "u-1" as the owner, while the rows expect the id from the server's reply. The identity
  // therefore comes from the answer, not from the settings.
  sign_in("access-1", "refresh-1");
  struct Case {
    const char* body;
    bool ok;
    nlohmann::json expected;
  } cases[] = {
      {R"({"userId":"u-7","email":"a@b.pl"})", true, {{"userId", "u-7"}, {"email", "a@b.pl"}}},
      {R"({"id":42})", true, {{"userId", "42"}, {"email", nullptr}}},
      {R"({"email":"a@b.pl"})", false, {}},  // no user id: not an identity
      {R"([])", false, {}},
  };
  for (const auto& c : cases) {
    server_.require_bearer("GET", "/api/auth/me", "access-1", FakeReply::json(200, c.body));
    auto reply = server_account_identity(server());
    // Stops here on a mismatch, so that the lines below read the value or the error only when the
    // result holds it.
    ASSERT_EQ(reply.has_value(), c.ok) << c.body;
    if (c.ok)
      EXPECT_EQ(*reply, c.expected) << c.body;
    else
      EXPECT_EQ(reply.error().text, "err_server_generic") << c.body;
  }
}

TEST_F(IdentityTest, AccountIdentityWithoutASessionFails) {
  // No sign_in comes before this, so after the 401 there is no refresh token to renew with and the
  // failure reaches the caller.
  server_.reply_at("GET", "/api/auth/me", FakeReply::json(401, "{}"));
  auto reply = server_account_identity(server());
  ASSERT_FALSE(reply.has_value());
  // Asks only for some error text, without fixing which one.
  EXPECT_NE(reply.error().text, "");
}

}  // namespace
}  // namespace kx
