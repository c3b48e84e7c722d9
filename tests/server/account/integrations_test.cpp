// The integrations list, refresh and disconnect, the display-name refresh,
// the start address of a new account, and the per-account options and purges.
#include "server/account/integrations.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "domain/integration_state/integration_accounts.h"
#include "lib/account_platforms.h"
#include "server/account/account_purges.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"

namespace kx {
namespace {

using fakes::FakeReply;
using nlohmann::json;

// Drives the account's integration calls against a fake account server and a loopback server that
// stands for the platforms, then checks both the returned values and the rows left in the
// database. SetUp signs in, points the platform addresses at the loopback server and fills state_,
// from which the fake answers list and token requests. A test changes state_ or queues a reply,
// calls through context(), and reads back the result. The hydration gate lives outside the
// fixture, so it is reset before each test; otherwise an earlier test could suppress the first
// fetch.
class IntegrationsTest : public testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    integration_hydration_gate_reset();
    // The verifier must hold the public key of the fake's own signer and the same audience and
    // issuer as the claims below, or the bundles would be refused and no platform token stored.
    ASSERT_TRUE(set_integration_bundle_verifier_for_tests(
        {server_.signer().public_key_pem(), "test-audience1", "test-issuer"}));
    sign_in();
    settings_ = AppSettings::defaults();
    settings_.allegro_api_url = platforms_.base_url();
    settings_.inpost_merchant_api_url = platforms_.base_url();
    settings_.shipx_api_url = platforms_.base_url();
    // Account 3 has no externalAccountId, so its accountName serves as the login. Account 1 has an
    // empty name, which leaves its display name to be asked from the platform.
    state_.list = json::parse(R"([
        {"id":"1","platform":"allegro","accountName":"","externalAccountId":"12345"},
        {"id":"2","platform":"inpost_merchant","accountName":"B","externalAccountId":"B"},
        {"id":"3","platform":"erli","accountName":"erli-shop"}])");
    // Tokens exist for accounts 1 and 2 but not for 3, so the listing must also cope with an
    // account that has no token.
    state_.claims = fakes::AccountServerFake::valid_claims(
        "u-1", "test-audience1", "test-issuer",
        json::parse(R"([{"token":"allegro-token","integrationId":1,"expiresAt":"2030-01-01T00:00:00Z"},
                        {"token":"merchant-token","integrationId":2,"expiresAt":"2030-01-01T00:00:00Z"}])"));
    // The lambda reads state_ at the time of each request, so a test can change the list or the
    // claims after SetUp and the next fetch sees the change.
    server_.serve_integrations("access-1", [this] { return state_; });
    platforms_.reply("GET", "/me", FakeReply::json(200, R"({"login":"  ","companyName":"Firma"})"));
    // Two organizations are returned and the account is "B", so the name must be picked by id and
    // not by position. The spaces around "Second" check that the name is trimmed.
    platforms_.reply("GET", "/account/v1/organizations",
                     FakeReply::json(200, R"({"data":[{"id":"A","name":"First"},{"id":"B","name":"  Second "}]})"));
  }
  // The view is held in a member so that it outlives this call. emplace destroys the previous
  // view, so use one context up before building the next.
  IntegrationsContext context() {
    server_view_.emplace(server());
    return IntegrationsContext{*server_view_, settings_, clock_, platform_clients_};
  }

  fakes::LoopbackServer platforms_;
  AccountPlatforms platform_clients_ = account_platforms();
  AppSettings settings_;
  std::optional<AccountServer> server_view_;
  fakes::AccountServerFake::Integrations state_;
};

TEST_F(IntegrationsTest, ListingFillsDisplayNamesFromThePlatforms) {
  // The first listing does the whole round: it fetches the list and the tokens, then asks the
  // platforms for names with those tokens.
  auto listed = get_integrations(context());
  ASSERT_TRUE(listed) << listed.error().text;
  // The Allegro "login" of blanks decides: nothing is stored, the login stays the name.
  EXPECT_EQ(*listed, json::parse(R"([
      {"id":"1","platform":"allegro","accountKey":"12345","accountName":"12345","status":null,"errorAction":null,"errorMessage":null,"collectOrders":true},
      {"id":"3","platform":"erli","accountKey":"erli-shop","accountName":"erli-shop","status":null,"errorAction":null,"errorMessage":null,"collectOrders":true},
      {"id":"2","platform":"inpost_merchant","accountKey":"B","accountName":"Second","status":null,"errorAction":null,"errorMessage":null,"collectOrders":true}])"));
  auto me = platforms_.requests_to("GET", "/me");
  // One request is expected, carrying the token from the bundle and not the account server's own
  // "access-1".
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Authorization"), "Bearer allegro-token");
  EXPECT_EQ(me[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  // Within 8 s the listing asks the account server nothing more.
  ASSERT_TRUE(get_integrations(context()));
  // The clock has not moved between the two listings, so the second is answered from the stored
  // rows and the count stays at 1.
  EXPECT_EQ(server_.requests_at("GET", "/api/integrations").size(), 1u);
  // refresh does not wait for the gate.
  ASSERT_TRUE(refresh_integrations(context()));
  EXPECT_EQ(server_.requests_at("GET", "/api/integrations").size(), 2u);
}

// A platform's account name over the register's bound is not stored (the
// login stays the shown name and the next listing asks again); at the bound
// it is.
TEST_F(IntegrationsTest, DisplayNamesOverTheBoundAreNotStored) {
  // The cast to BLOB makes length() count bytes instead of characters, and the "-" stands for a
  // NULL name, which keeps "not stored" apart from a stored empty string.
  auto allegro_name = [&] {
    return scalar(
        "SELECT COALESCE(length(CAST(display_name AS BLOB)), '-') FROM integrations WHERE integration_id = '1'");
  };
  // 257 bytes is one over the bound; the megabyte name checks that a very large reply is handled
  // in the same way and does not fail the refresh.
  for (const std::string& name : {std::string(257, 'a'), std::string(1 << 20, 'a')}) {
    platforms_.reply("GET", "/me", FakeReply::json(200, json{{"login", name}}.dump()));
    ASSERT_TRUE(refresh_integrations(context()));
    EXPECT_EQ(allegro_name(), "-");
    auto listed = get_integrations(context());
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)[0]["accountName"], "12345");
  }
  // In UTF-8 the last letter takes two bytes, so the name is 254 + 2 = 256 bytes but 255
  // characters. The stored length of 256 shows that the bound counts bytes and includes 256
  // itself.
  platforms_.reply("GET", "/me", FakeReply::json(200, json{{"login", std::string(254, 'a') + "ą"}}.dump()));
  ASSERT_TRUE(refresh_integrations(context()));
  EXPECT_EQ(allegro_name(), "256");
}

TEST_F(IntegrationsTest, ARefreshThatFailsChangesNothing) {
  ASSERT_TRUE(refresh_integrations(context()));
  // An object where an array is expected makes the refresh fail. The three rows from the first
  // refresh must survive, because a malformed reply says nothing about which accounts still exist.
  server_.enqueue_at("GET", "/api/integrations", FakeReply::json(200, "{}"));
  EXPECT_FALSE(refresh_integrations(context()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations"), "3");
  // An empty user id counts as signed out: the listing reports the missing session instead of
  // showing the rows still stored.
  app_settings_set(*database_, "srv_user_id", "");
  EXPECT_EQ(get_integrations(context()).error().text, "err_server_no_session");
}

TEST_F(IntegrationsTest, DisconnectHonoursThePurgeChoices) {
  ASSERT_TRUE(refresh_integrations(context()));
  // The order carries the login "12345" as its account name, which is how it is tied to
  // integration 1.
  testing::exec(
      *database_,
      "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES ('12345','o1','allegro','u-1')");
  server_.require_bearer("DELETE", "/api/integrations/1", "access-1", FakeReply::json(204, ""));
  // Disconnecting without a purge leaves the order in place. The second call for the same id, now
  // with the purge, still succeeds and removes it.
  ASSERT_TRUE(disconnect_integration(context(), "1", /*purge_orders=*/false, /*purge_stock=*/false));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "1");
  ASSERT_TRUE(disconnect_integration(context(), "1", /*purge_orders=*/true, /*purge_stock=*/false));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "0");
  // A refused disconnect changes nothing locally.
  server_.reply_at("DELETE", "/api/integrations/3", FakeReply::json(409, R"({"message":"nie teraz"})"));
  // Both purges are requested here, yet the row stays: the server's consent comes first, and its
  // message is passed on as the error text.
  EXPECT_EQ(disconnect_integration(context(), "3", true, true).error().text, "nie teraz");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations WHERE integration_id='3'"), "1");
}

TEST_F(IntegrationsTest, StartAddressesAreTakenOnlyWhenSafe) {
  struct Case {
    FakeReply reply;
    const char* expected;  // the address, or the error text
    bool ok;
  };
  auto redirect = [](int status, const char* location) {
    FakeReply reply{status, {{"Location", location}}, ""};
    return reply;
  };
  const Case cases[] = {
      {redirect(302, "https://allegro.pl/auth?x=1"), "https://allegro.pl/auth?x=1", true},
      {FakeReply::json(200, R"({"url":"https://login.inpost.pl/start"})"), "https://login.inpost.pl/start", true},
      {FakeReply::json(200, R"({"url":"http://127.0.0.1:9/cb"})"), "http://127.0.0.1:9/cb", true},
      {FakeReply::json(200, R"({"url":"http://evil.example/x"})"), "err_server_generic", false},
      {FakeReply::json(200, R"({"url":"file:///etc/passwd"})"), "err_server_generic", false},
      {redirect(302, "javascript:alert(1)"), "err_server_generic", false},
      {FakeReply::json(200, R"({"url":""})"), "err_server_generic", false},
      {redirect(201, "https://allegro.pl/x"), "err_server_generic", false},
      {FakeReply::json(400, R"({"message":"brak"})"), "brak", false},
  };
  for (const auto& c : cases) {
    server_.reply_at("GET", "/api/integrations/allegro/start", c.reply);
    auto address = account_integration_start_url(server(), "/api/integrations/allegro/start?lang=pl");
    if (c.ok) {
      ASSERT_TRUE(address) << address.error().text;
      EXPECT_EQ(*address, c.expected);
    } else {
      // The streamed part runs when the assertion fails, which is when address does hold a value,
      // so the dereference is valid there.
      ASSERT_FALSE(address) << *address;
      EXPECT_EQ(address.error().text, c.expected);
    }
  }
  // The query string must reach the server unchanged. The recorded target lacks the /api prefix
  // that the lookup path carries.
  EXPECT_EQ(server_.requests_at("GET", "/api/integrations/allegro/start")[0].target,
            "/integrations/allegro/start?lang=pl");
}

TEST_F(IntegrationsTest, AccountOptionsAndPurges) {
  ASSERT_TRUE(refresh_integrations(context()));
  // Two orders belong to u-1 and one to u-2 under the same account name, so a count or a purge
  // that ignored the owner would show 3 instead of 2.
  testing::exec(*database_,
                "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES "
                "('erli-shop','o1','erli','u-1'),('erli-shop','o2','erli','u-1'),('erli-shop','o3','erli','u-2')");
  auto options = get_account_options(*database_, "3");
  ASSERT_TRUE(options) << options.error().text;
  EXPECT_EQ(*options, json({{"login", "erli-shop"},
                            {"collectOrders", true},
                            {"orders", 2},
                            {"products", 0},
                            {"offers", 0},
                            {"returns", 0}}));
  ASSERT_TRUE(set_account_collect_orders(*database_, "3", false));
  EXPECT_EQ((*get_account_options(*database_, "3"))["collectOrders"], false);
  EXPECT_FALSE(integration_state::integration_collect_orders_enabled(*database_, "u-1", "erli", "erli-shop"));
  // An account without a stored row counts as enabled, so collecting is off just where it was
  // switched off.
  EXPECT_TRUE(integration_state::integration_collect_orders_enabled(*database_, "u-1", "erli", "nobody"));
  // The purge returns how many rows it deleted of each kind. Repeating it gives zeros and not an
  // error, which shows that the account's own row is kept.
  EXPECT_EQ(purge_account_all(*database_, "3").value(),
            json({{"orders", 2}, {"offers", 0}, {"returns", 0}, {"products", 0}}));
  EXPECT_EQ(purge_account_all(*database_, "3").value(),
            json({{"orders", 0}, {"offers", 0}, {"returns", 0}, {"products", 0}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "1");  // another owner's order stays
  EXPECT_EQ(purge_account_orders(*database_, "nope").error().text, "err_account_not_found");
}

}  // namespace
}  // namespace kx
