// Integration token lookups: the 8-second gate, the 60-second margin, the
// account key's preference order and the reconnect state.
#include "server/account/token_lookup.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "server/account/account_session.h"
#include "server/account/token_bundle.h"

namespace kx {
namespace {

using nlohmann::json;

// Checks how a platform token is found for an account, and when that search goes to the server. A
// lookup reads the stored row first; if the row is missing or close to expiry it hydrates, subject
// to the gate, and reads again. Tests plant rows with put_row, move the manual clock and count
// list requests to see whether a hydrate ran. The gate is shared by the whole process, so SetUp
// resets it. The served token "fresh" expires 30 s after the clock's start, deliberately inside
// the 60-second margin.
class LookupTest : public testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    integration_hydration_gate_reset();
    ASSERT_TRUE(set_integration_bundle_verifier_for_tests(
        {server_.signer().public_key_pem(), "test-audience1", "test-issuer"}));
    sign_in();
    state_.list = json::parse(R"([{"id":"1","platform":"allegro","accountName":"shop1"}])");
    state_.claims = fakes::AccountServerFake::valid_claims(
        "u-1", "test-audience1", "test-issuer",
        json::parse(R"([{"token":"fresh","integrationId":1,"expiresAt":"2026-03-01T10:00:30Z"}])"));
    server_.serve_integrations("access-1", [this] { return state_; });
  }
  // Each hydrate asks for the list once, so the number of these requests is the number of
  // hydrates, failed ones included.
  std::size_t hydrates() { return server_.requests_at("GET", "/api/integrations").size(); }
  // The status is pasted in as raw SQL: pass NULL bare and a text with its own quotes, as in
  // "'ERROR'". The token is sealed first, because lookups expect the stored form.
  void put_row(const std::string& id, const std::string& login, const std::string& display, std::int64_t expires,
               const std::string& status, const std::string& token = "stored") {
    std::string sealed = *protect_stored_secret(token);
    testing::exec(*database_,
                  "INSERT INTO integrations (integration_id, owner, platform, login, display_name, access_token, "
                  "refresh_token, expires_at, status) VALUES ('" +
                      id + "','u-1','allegro','" + login + "','" + display + "','" + sealed + "',''," +
                      std::to_string(expires) + "," + status + ")");
  }
  std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.now_utc().time_since_epoch()).count();
  }

  fakes::AccountServerFake::Integrations state_;
};

TEST_F(LookupTest, TheGateSkipsHydratesForEightWholeSeconds) {
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 1u);
  // At 7.9 s the gate still holds; the next 100 ms make exactly 8.0 s, and it opens. The limit
  // itself therefore counts as open.
  clock_.advance(std::chrono::milliseconds(7900));
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 1u);
  clock_.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 2u);
  // A failed hydrate leaves the gate: the next call tries at once.
  clock_.advance(std::chrono::seconds(8));
  server_.enqueue_at("GET", "/api/integrations", fakes::FakeReply::json(503, ""));
  EXPECT_EQ(account_ensure_tokens_hydrated(server(), clock_).error().text, "err_server_unavailable");
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  // Four requests: the first, the one at 8 s, the failed one and its immediate retry, with no
  // clock movement between the last two.
  EXPECT_EQ(hydrates(), 4u);
}

TEST_F(LookupTest, AnotherUserSignedInMeetsNoGateOfTheLastOne) {
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 1u);
  set_current_user(*database_, "u-1", std::nullopt);  // the same user: the gate stands
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 1u);
  // The clock has not moved since the first hydrate, so it is the change of user alone that opens
  // the gate.
  set_current_user(*database_, "u-2", std::nullopt);
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  EXPECT_EQ(hydrates(), 2u);
}

TEST_F(LookupTest, TokensCloseToExpiryAreFetchedAgain) {
  // Exactly 60 s left is still enough, and the stored token is returned without a request. One
  // second less, as set below, triggers a hydrate.
  put_row("1", "shop1", "", now() + 60, "NULL");
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "shop1"), "stored");
  EXPECT_EQ(hydrates(), 0u);
  testing::exec(*database_, "UPDATE integrations SET expires_at = " + std::to_string(now() + 59));
  // After the hydrate the fresh token is handed out even though it expires in 30 s.
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "shop1"), "fresh");
  // The margin is not applied again to what the hydrate brought; otherwise a short-lived token
  // could never be handed out.
  EXPECT_EQ(hydrates(), 1u);
}

TEST_F(LookupTest, ErrorRowsAndMissingTokens) {
  put_row("1", "shop1", "", now() + 3600, "'ERROR'");
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "shop1").error().text,
            "err_marketplace_token_unavailable");
  // A row in ERROR is answered at once without a hydrate, although its token has an hour left: the
  // account has to be connected again first.
  EXPECT_EQ(hydrates(), 0u);
  testing::exec(*database_, "UPDATE integrations SET status = 'error'");  // lower case is no error here
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "shop1"), "stored");
  // No row even after a hydrate whose bundle fetch failed: the remembered reason.
  server_.enqueue_at("GET", "/api/integrations/tokens", fakes::FakeReply::json(503, ""));
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "other").error().text, "err_server_unavailable");
  set_last_token_fetch_error(std::nullopt);
  // With the remembered reason cleared, a missing row gives the general text.
  EXPECT_EQ(account_integration_token(server(), clock_, "erli", "x").error().text, "err_marketplace_token_unavailable");
  // The session is checked before the row: shop1 still has a stored token, but without a user it
  // is not returned.
  app_settings_set(*database_, "srv_user_id", "");
  EXPECT_EQ(account_integration_token(server(), clock_, "allegro", "shop1").error().text, "err_server_no_session");
}

TEST_F(LookupTest, LoginBeatsDisplayNameBeatsId) {
  // All three rows match "shop1", each through a different column. They are inserted with the
  // weakest match first, so taking the first row found would give the wrong token.
  put_row("shop1", "a", "b", now() + 3600, "NULL", "by-id");
  put_row("2", "c", "shop1", now() + 3600, "NULL", "by-display-name");
  put_row("3", "shop1", "d", now() + 3600, "NULL", "by-login");
  EXPECT_EQ(integration_token_row(*database_, "u-1", "allegro", "shop1")->access_token, "by-login");
  EXPECT_EQ(integration_token_row(*database_, "u-1", "allegro", "b")->access_token, "by-id");
  testing::exec(*database_, "DELETE FROM integrations WHERE integration_id = '3'");
  EXPECT_EQ(integration_token_row(*database_, "u-1", "allegro", "shop1")->access_token, "by-display-name");
}

TEST_F(LookupTest, ARejectedTokenPutsTheAccountIntoReconnect) {
  put_row("1", "shop1", "", now() + 3600, "NULL");
  server_.require_bearer("POST", "/api/integrations/1/error", "access-1", fakes::FakeReply::json(204, ""));
  ASSERT_TRUE(account_report_integration_auth_error(server(), "allegro", "shop1", 500, "x"));
  // The fixture's scalar shows an SQL NULL as the text "NULL". A 500 does not blame the token, so
  // the status stays unset.
  EXPECT_EQ(scalar("SELECT status FROM integrations"), "NULL");
  // The blank message is replaced by a default built from the platform and the status code.
  ASSERT_TRUE(account_report_integration_auth_error(server(), "allegro", "shop1", 401, "   "));
  std::string expected = "Provider allegro zwrocil 401 dla tokenu integracji.";
  EXPECT_EQ(scalar("SELECT status || '|' || error_action || '|' || error_message FROM integrations"),
            "ERROR|RECONNECT_REQUIRED|" + expected);
  auto sent = server_.requests_at("POST", "/api/integrations/1/error");
  // One request shows that the earlier 500 was not reported to the server either.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), json({{"reason", "TOKEN_EXPIRED"}, {"message", expected}}));
  // A 403 is reported as TOKEN_INVALID where a 401 gave TOKEN_EXPIRED, and the 400-character
  // message is cut to 300. The account is already in ERROR, yet the second report is still sent.
  ASSERT_TRUE(account_report_integration_auth_error(server(), "allegro", "shop1", 403, std::string(400, 'm')));
  EXPECT_EQ(json::parse(server_.requests_at("POST", "/api/integrations/1/error")[1].body),
            json({{"reason", "TOKEN_INVALID"}, {"message", std::string(300, 'm')}}));
  EXPECT_EQ(account_report_integration_auth_error(server(), "allegro", "nobody", 401, "x").error().text,
            "err_account_not_found");
  // An account waiting for reconnection is left out of the platform's logins.
  EXPECT_TRUE(account_platform_logins(*database_, "allegro").empty());
}

TEST(BearerHeaderValue, RefusesControlCharacters) {
  // A tab is allowed inside a header value. A newline would end the header line, so it is refused,
  // as is the delete character 0x7f.
  EXPECT_EQ(bearer_header_value("abc\tdef"), "Bearer abc\tdef");
  EXPECT_EQ(bearer_header_value("abc\ndef").error().text, "err_marketplace_token_unavailable");
  EXPECT_EQ(bearer_header_value("abc\x7f").error().text, "err_marketplace_token_unavailable");
}

}  // namespace
}  // namespace kx
