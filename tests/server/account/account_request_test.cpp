#include "server/account/account_request.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/account_server.h"
#include "platform/secret_protect.h"
#include "support/log.h"

namespace kx {
namespace {

using fakes::FakeReply;

// The codes the account server writes into its replies are read once, into
// the failure's kind and the kind the seller is told; any other text is a
// message and tells no kind.
TEST(AccountFailure, ACodeTellsItsKind) {
  // An empty told means the code has no message kind of its own for the seller; the error shown
  // then falls back to Integration.
  struct Case {
    const char* text;
    long status;
    StepFailure kind;
    std::optional<AppErrorKey> told;
  };
  // The code may carry the "i18n:" prefix and is still recognised. A known kind does not imply a
  // known message: the rate limit row gets RateLimited, yet its told is empty. The last row is
  // free text and ends as Failed.
  const Case cases[] = {
      {"err_server_unavailable", 0, StepFailure::Unavailable, AppErrorKey::ServerUnavailable},
      {"err_server_generic", 500, StepFailure::Failed, AppErrorKey::ServerGeneric},
      {"i18n:err_marketplace_permission", 403, StepFailure::Failed, AppErrorKey::MarketplacePermission},
      {"err_rate_try_later", 429, StepFailure::RateLimited, std::nullopt},
      {"err_account_not_found", 404, StepFailure::NotFound, std::nullopt},
      {"serwer odrzucil polityke aktualizacji", 400, StepFailure::Failed, std::nullopt},
  };
  for (const auto& c : cases) {
    StepError error = account_failure(c.text, c.status);
    EXPECT_EQ(error.kind, c.kind) << c.text;
    EXPECT_EQ(error.told, c.told) << c.text;
    // The text is kept exactly as given, prefix included, even when a code was recognised in it.
    EXPECT_EQ(error.text, c.text);
    EXPECT_EQ(error.status, c.status) << c.text;
    AppError shown = app_error_from_step(error);
    EXPECT_EQ(shown.key, c.told.value_or(AppErrorKey::Integration)) << c.text;
  }
}

struct UrlCase {
  const char* base;
  const char* path;
  const char* expected;
};

TEST(AccountServerUrl, CaseTable) {
  const UrlCase cases[] = {
      {"https://kartonix.pl", "/api", "https://api.kartonix.pl/"},
      {"https://kartonix.pl", "/api/auth/login", "https://api.kartonix.pl/auth/login"},
      {"https://kartonix.pl", "api/auth/login", "https://api.kartonix.pl/auth/login"},
      // "/api" followed by a letter keeps its prefix.
      {"https://kartonix.pl", "/apix/y", "https://api.kartonix.pl/apix/y"},
      {"https://WWW.Kartonix.PL", "/api/x", "https://api.kartonix.pl/x"},
      {"https://api.kartonix.pl/", "/api/x", "https://api.kartonix.pl/x"},
      // Port kept; path and query of the base dropped.
      {"https://kartonix.pl:8443/base/path?q=1#f", "/api/x", "https://api.kartonix.pl:8443/x"},
      // Local bases are used as they are, without the trailing slash.
      {"http://127.0.0.1:5000/", "/api/client-errors", "http://127.0.0.1:5000/client-errors"},
      {"http://localhost:5000", "/api", "http://localhost:5000/"},
      // A base that does not parse: text rules.
      {"kartonix.pl", "/api/x", "api.kartonix.pl/x"},
      {"https://www.kar tonix.pl", "/api/x", "https://api.kar tonix.pl/x"},
  };
  // The base and path are printed together, because several rows share the same base.
  for (const auto& c : cases) EXPECT_EQ(account_server_url(c.base, c.path), c.expected) << c.base << " " << c.path;
}

struct ErrorCase {
  const char* body;
  long status;
  const char* expected;
};

// The order of the rules matters. A 5xx hides even a readable message. Otherwise a message string
// wins, also an empty one, and a list is joined from its strings alone, so ["a",1,"b"] gives "a,
// b". Only when no message is left does the status choose the code: 401 and 429 have their own,
// the others here get the generic one.
TEST(AccountServerError, CaseTable) {
  const ErrorCase cases[] = {
      {R"({"message":"x"})", 503, "err_server_unavailable"},
      {R"({"message":"Nieprawidlowe dane"})", 400, "Nieprawidlowe dane"},
      {R"({"message":""})", 400, ""},
      {R"({"message":["a",1,"b"]})", 403, "a, b"},
      {R"({"message":[]})", 403, "err_server_generic"},
      {R"({})", 401, "err_server_unauthorized"},
      {R"({})", 429, "err_rate_try_later"},
      {R"({"message":"zwolnij"})", 429, "zwolnij"},
      {R"([])", 404, "err_server_generic"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(account_server_error(nlohmann::json::parse(c.body), c.status), c.expected) << c.body << " " << c.status;
}

TEST(AccountHttpClient, HasTheTwentySecondTimeOut) {
  auto client = account_http_client();
  ASSERT_TRUE(client) << client.error().text;
  EXPECT_EQ(client->options().timeout, std::chrono::milliseconds(20000));
}

// A migrated database with a sealing key of its own, and the stand-in.
class AuthedRequestTest : public ::testing::Test {
 protected:
  // The key directory is set before any token is sealed, and the log is emptied so that logged()
  // finds entries of this test only.
  void SetUp() override {
    set_default_secret_key_dir(folder_.path() / "keys");
    database_ = testing::open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_TRUE(database_);
    dev_log_clear();
  }

  // An empty optional leaves the stored token as it is; it does not delete it. Tests that need no
  // session clear the tokens explicitly or store none.
  void store_tokens(std::optional<std::string> access, std::optional<std::string> refresh) {
    if (access) account_store_secret_setting(*database_, kAccessTokenKey, *access);
    if (refresh) account_store_secret_setting(*database_, kRefreshTokenKey, *refresh);
  }
  std::optional<std::string> token(std::string_view key) { return account_read_secret_setting(*database_, key); }

  // Sends one authorised request with a fresh client and whatever tokens are stored at that
  // moment. The default body serves the tests that look only at the reply or the tokens.
  AccountReply post(const std::optional<nlohmann::json>& body = nlohmann::json{{"a", 1}}) {
    auto client = account_http_client();
    EXPECT_TRUE(client);
    return account_authed_request(*client, AccountServer{server_.base_url(), *database_}, "POST", "/api/client-errors",
                                  body);
  }
  bool logged(std::string_view level, std::string_view target, std::string_view message) {
    auto entries = dev_log_snapshot().value_or(std::vector<LogEntry>{});
    for (const auto& entry : entries)
      if (entry.level == level && entry.target == target && entry.message == message) return true;
    return false;
  }

  testing::TempFolder folder_;
  std::shared_ptr<Database> database_;
  fakes::AccountServerFake server_;
};

TEST_F(AuthedRequestTest, SendsTheBearerTokenAndTheJsonBody) {
  store_tokens("access-1", "refresh-1");
  server_.require_bearer("POST", "/api/client-errors", "access-1", FakeReply::json(201, R"({"id":7})"));
  auto reply = post(nlohmann::json{{"fingerprint", "f"}});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(*reply, nlohmann::json({{"id", 7}}));
  auto requests = server_.requests_at("POST", "/api/client-errors");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"fingerprint", "f"}}));
}

TEST_F(AuthedRequestTest, StoredTokensAreSealed) {
  store_tokens("access-1", "refresh-1");
  // Reads the raw setting, past the unsealing that token() does, to see what really lies in the
  // table.
  auto stored = app_settings_get(*database_, kAccessTokenKey);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("dpapi:v1:")) << *stored;
  EXPECT_EQ(stored->find("access-1"), std::string::npos);
  EXPECT_EQ(token(kAccessTokenKey), "access-1");
}

TEST_F(AuthedRequestTest, WithoutATokenTheBearerIsEmptyAndNoSessionEndsIt) {
  // With no refresh token stored, the 401 cannot be answered by a renewal. The request goes out
  // once, the refresh address is not called, and the missing session replaces the server's own
  // message "x".
  server_.reply_at("POST", "/api/client-errors", FakeReply::json(401, R"({"message":"x"})"));
  auto reply = post();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "err_server_no_session");
  auto requests = server_.requests_at("POST", "/api/client-errors");
  ASSERT_EQ(requests.size(), 1u);
  // "Bearer " with nothing after it; the server trims the blank off the value.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer");
  EXPECT_TRUE(server_.requests_at("POST", "/api/auth/refresh").empty());
}

TEST_F(AuthedRequestTest, A401RefreshesOnceAndRepeatsWithTheNewToken) {
  // Sets up the whole round: "old-access" is refused, "refresh-1" buys "new-access" and
  // "refresh-2", and the repeated request passes. That makes two uploads and one refresh.
  store_tokens("old-access", "refresh-1");
  server_.require_bearer("POST", "/api/client-errors", "new-access", FakeReply::json(200, "{}"));
  server_.accept_refresh("refresh-1", "new-access", "refresh-2");
  auto reply = post();
  ASSERT_TRUE(reply) << reply.error().text;
  auto refreshes = server_.requests_at("POST", "/api/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  // The refresh proves itself by the token in its body; the expired access token is not sent
  // along.
  EXPECT_FALSE(refreshes[0].header("Authorization"));
  EXPECT_EQ(nlohmann::json::parse(refreshes[0].body), nlohmann::json({{"refreshToken", "refresh-1"}}));
  auto uploads = server_.requests_at("POST", "/api/client-errors");
  ASSERT_EQ(uploads.size(), 2u);
  // The repeat must carry the same body, or the data of the first attempt would be lost.
  EXPECT_EQ(uploads[0].body, uploads[1].body);
  EXPECT_EQ(token(kAccessTokenKey), "new-access");
  // The server handed out a new refresh token, so the old one must be replaced for the next
  // renewal to present the current one.
  EXPECT_EQ(token(kRefreshTokenKey), "refresh-2");
}

TEST_F(AuthedRequestTest, A401AfterTheRefreshKeepsTheSession) {
  store_tokens("old-access", "refresh-1");
  // This address refuses every token, so the repeat fails as well. The request gives up after that
  // one renewal instead of looping, and reports the fixed code, not the server's "nie wolno".
  server_.reply_at("POST", "/api/client-errors", FakeReply::json(401, R"({"message":"nie wolno"})"));
  server_.accept_refresh("refresh-1", "new-access", std::nullopt);
  auto reply = post();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "err_server_unauthorized");
  // The log text is matched in full, so a change to its wording in the code has to be made here
  // too.
  EXPECT_TRUE(logged("WARN", "account.authed",
                     "/api/client-errors zwrocilo 401 mimo swiezego tokenu \xe2\x80\x94 sesja zostaje"));
  EXPECT_TRUE(logged("WARN", "account.refresh",
                     "odpowiedz /api/auth/refresh bez refreshToken \xe2\x80\x94 stary token zostaje w uzyciu"));
  // The renewal itself worked, so its access token stays stored although the repeat was refused.
  // The refresh reply named no new refresh token, which is why "refresh-1" remains.
  EXPECT_EQ(token(kAccessTokenKey), "new-access");
  EXPECT_EQ(token(kRefreshTokenKey), "refresh-1");
}

TEST_F(AuthedRequestTest, ARefusedRefreshTokenClearsTheSession) {
  store_tokens("old-access", "refresh-1");
  app_settings_set(*database_, "srv_user_id", "u-1");
  server_.reply_at("POST", "/api/client-errors", FakeReply::json(401, ""));
  // Here the renewal is refused, not the request after it. The stored refresh token is still the
  // one that was sent, so there is nothing newer to try: the session ends after attempt 1.
  server_.reply_at("POST", "/api/auth/refresh", FakeReply::json(401, ""));
  auto reply = post();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "err_server_unauthorized");
  EXPECT_TRUE(logged("WARN", "account.refresh", "serwer odrzucil refresh token (proba 1), czyszcze sesje"));
  EXPECT_EQ(token(kAccessTokenKey), std::nullopt);
  EXPECT_EQ(token(kRefreshTokenKey), std::nullopt);
  // Clearing the session removes the two tokens only; the owner's id stays in the settings.
  EXPECT_EQ(app_settings_get(*database_, "srv_user_id"), "u-1");
}

// An empty success marks a row that must fail with the text in error.
struct ReplyCase {
  const char* name;
  FakeReply reply;
  std::optional<nlohmann::json> success;
  const char* error;
};

TEST_F(AuthedRequestTest, ReplyMappingTable) {
  store_tokens("access-1", "refresh-1");
  // A 2xx counts as success whatever its body: an empty or unreadable one becomes an empty object.
  // Failures with an unreadable body fall back to the code for their status, and a dropped
  // connection reads like a 5xx.
  const ReplyCase cases[] = {
      {"2xx empty body", FakeReply::json(204, ""), nlohmann::json::object(), ""},
      {"2xx not JSON", FakeReply{200, {}, "OK", "text/plain"}, nlohmann::json::object(), ""},
      {"5xx with message", FakeReply::json(503, R"({"message":"x"})"), std::nullopt, "err_server_unavailable"},
      {"429 bare", FakeReply::json(429, ""), std::nullopt, "err_rate_try_later"},
      {"400 message", FakeReply::json(400, R"({"message":"zly raport"})"), std::nullopt, "zly raport"},
      {"404 bare", FakeReply::json(404, "<html>"), std::nullopt, "err_server_generic"},
      {"dropped connection", FakeReply::dropped(), std::nullopt, "err_server_unavailable"},
  };
  for (const auto& c : cases) {
    // Each row replaces the reply set for the same address by the row before.
    server_.reply_at("POST", "/api/client-errors", c.reply);
    auto reply = post();
    if (c.success) {
      ASSERT_TRUE(reply) << c.name << ": " << reply.error().text;
      EXPECT_EQ(*reply, *c.success) << c.name;
    } else {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error().text, c.error) << c.name;
    }
  }
}

TEST_F(AuthedRequestTest, FailuresCarryTheKindAndStatusCallersBranchOn) {
  store_tokens("access-1", "refresh-1");
  struct Case {
    const char* name;
    FakeReply reply;
    StepFailure kind;
    int status;
  };
  // The kind does not follow from the status alone. A 429 with its own message is Failed, because
  // that text is no code, while a 400 whose message is the rate limit code is RateLimited. A 404
  // with an unreadable body is still NotFound. A dropped connection has no status, so it reports
  // 0.
  const Case cases[] = {
      {"5xx", FakeReply::json(503, R"({"message":"x"})"), StepFailure::Unavailable, 503},
      {"429 bare", FakeReply::json(429, ""), StepFailure::RateLimited, 429},
      {"429 with a message", FakeReply::json(429, R"({"message":"za duzo"})"), StepFailure::Failed, 429},
      {"a server message that is a code", FakeReply::json(400, R"({"message":"err_rate_try_later"})"),
       StepFailure::RateLimited, 400},
      {"400 message", FakeReply::json(400, R"({"message":"zly raport"})"), StepFailure::Failed, 400},
      {"404", FakeReply::json(404, "<html>"), StepFailure::NotFound, 404},
      {"dropped connection", FakeReply::dropped(), StepFailure::Unavailable, 0},
  };
  for (const auto& c : cases) {
    server_.reply_at("POST", "/api/client-errors", c.reply);
    auto reply = post();
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().kind, c.kind) << c.name;
    EXPECT_EQ(reply.error().status, c.status) << c.name;
  }
  // Nobody signed in: the refresh after the 401 has no token to renew with.
  account_clear_session_tokens(*database_);
  // Must come after the tokens are cleared: with "refresh-1" still stored, the 401 would lead to a
  // refresh call instead of NoSession.
  server_.reply_at("POST", "/api/client-errors", FakeReply::json(401, ""));
  auto reply = post();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, StepFailure::NoSession);
}

TEST_F(AuthedRequestTest, AServerThatIsGoneIsUnavailable) {
  std::string base;
  {
    // Lives only inside this block. Once it is destroyed, base is a well-formed address that
    // nobody answers.
    fakes::AccountServerFake gone;
    base = gone.base_url();
  }
  auto client = account_http_client();
  ASSERT_TRUE(client);
  auto reply = account_authed_request(*client, AccountServer{base, *database_}, "GET", "/api/update", std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "err_server_unavailable");
}

struct RefreshCase {
  const char* name;
  const char* reply;
  std::optional<std::string> access;  // the result, or none for a failure
  const char* error;
  // The refresh token expected in the settings afterwards, on failure as well as on success.
  std::optional<std::string> refresh_after;
};

TEST_F(AuthedRequestTest, RefreshReplyTable) {
  // Tokens are looked for at the top level, under "data" and under "tokens", in camel case and
  // snake case. An empty string counts as absent, so the second row takes "a3" from "data". The
  // last row fails for want of an access token, yet its refresh token "r6" is already stored.
  const RefreshCase cases[] = {
      {"data with snake case access only", R"({"data":{"access_token":"a2"}})", "a2", "", "r1"},
      {"empty top level, data wins", R"({"accessToken":"","data":{"accessToken":"a3"}})", "a3", "", "r1"},
      {"tokens level, both", R"({"tokens":{"accessToken":"a4","refresh_token":"r4"}})", "a4", "", "r4"},
      {"camel case first", R"({"accessToken":"a5","access_token":"x"})", "a5", "", "r1"},
      {"no access token", R"({"refreshToken":"r6"})", std::nullopt, "err_server_generic", "r6"},
  };
  for (const auto& c : cases) {
    // Every row starts again from "r1", since some rows replace it. The access token of the row
    // before stays stored, so the expected values differ from row to row to show that a new one
    // was written.
    store_tokens(std::nullopt, "r1");
    server_.reply_at("POST", "/api/auth/refresh", FakeReply::json(200, c.reply));
    auto client = account_http_client();
    auto result = account_refresh_session(*client, AccountServer{server_.base_url(), *database_});
    if (c.access) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().text;
      EXPECT_EQ(*result, *c.access) << c.name;
      EXPECT_EQ(token(kAccessTokenKey), *c.access) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text, c.error) << c.name;
    }
    EXPECT_EQ(token(kRefreshTokenKey), c.refresh_after) << c.name;
  }
  EXPECT_TRUE(logged("ERROR", "account.refresh", "odpowiedz /api/auth/refresh bez accessToken"));

  store_tokens(std::nullopt, "r1");
  // Unlike an ordinary request, where a 2xx that is not JSON passes as an empty object, a refresh
  // must yield a token and so fails. Only the prefix is compared; the rest of the text comes from
  // the parser.
  server_.reply_at("POST", "/api/auth/refresh", FakeReply{200, {}, "not json", "text/plain"});
  auto client = account_http_client();
  auto result = account_refresh_session(*client, AccountServer{server_.base_url(), *database_});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("refresh parse: ")) << result.error().text;
}

TEST_F(AuthedRequestTest, ASecondAttemptFollowsARefreshTokenReplacedMeanwhile) {
  store_tokens(std::nullopt, "r1");
  // The first refresh is refused, while another sign-in stores "r2".
  server_.handle_at("POST", "/api/auth/refresh", [&](const fakes::RecordedRequest& request) {
    // The handler runs while the refresh waits for its answer, so "r2" is in the settings before
    // the refusal of "r1" arrives. The refresh then finds a stored token other than the one it
    // sent and tries once more with it.
    if (nlohmann::json::parse(request.body)["refreshToken"] == "r1") {
      account_store_secret_setting(*database_, kRefreshTokenKey, "r2");
      return FakeReply::json(401, "");
    }
    return FakeReply::json(200, R"({"accessToken":"a2"})");
  });
  auto client = account_http_client();
  auto result = account_refresh_session(*client, AccountServer{server_.base_url(), *database_});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, "a2");
  // Exactly two calls: one with "r1", one with "r2".
  EXPECT_EQ(server_.requests_at("POST", "/api/auth/refresh").size(), 2u);

  // Both attempts refused: the warning names attempt 2 and the session goes.
  store_tokens(std::nullopt, "r1");
  // Stores "r2" only when "r1" is refused, so the second refusal finds the stored token unchanged.
  // That ends the attempts and clears the session.
  server_.handle_at("POST", "/api/auth/refresh", [&](const fakes::RecordedRequest& request) {
    if (nlohmann::json::parse(request.body)["refreshToken"] == "r1")
      account_store_secret_setting(*database_, kRefreshTokenKey, "r2");
    return FakeReply::json(401, "");
  });
  result = account_refresh_session(*client, AccountServer{server_.base_url(), *database_});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "err_server_unauthorized");
  EXPECT_TRUE(logged("WARN", "account.refresh", "serwer odrzucil refresh token (proba 2), czyszcze sesje"));
  EXPECT_EQ(token(kRefreshTokenKey), std::nullopt);
}

}  // namespace
}  // namespace kx
