// The signed integration-token bundle: the refusal of each check in its
// order, and the hydrate that mirrors the server's integrations.
#include "server/account/token_bundle.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "fakes/bundle_signer.h"

namespace kx {
namespace {

using nlohmann::json;

// Checks the signed token bundle in two stages: first the verifier alone, with hand-signed tokens
// and a fixed time, then the full hydrate against the fake account server. A hydrate fetches the
// list of integrations and the token bundle, and writes both into the integrations table. The two
// parts fail differently: a bad list fails the hydrate and leaves the rows alone, while a bad
// bundle costs just the new tokens and the list is still applied. The HydrateTest cases change
// state_ between hydrates and compare the rows and orders before and after.
constexpr std::int64_t kNow = 1772359200;  // the manual clock's start

WallTime at(std::int64_t seconds) { return WallTime(std::chrono::seconds(seconds)); }

// Builds claims that pass for user u-1, expiring 300 s after kNow. The cases below each alter a
// copy, so a refusal can be traced to one change.
json claims_for(std::string nonce) {
  return {{"sub", "u-1"},       {"aud", "test-audience1"}, {"iss", "test-issuer"},    {"type", "integration_tokens"},
          {"schemaVersion", 1}, {"nonce", nonce},          {"tokens", json::array()}, {"exp", kNow + 300}};
}

TEST(BundleVerification, RefusesEachCheckInOrder) {
  // Each signer has its own key pair, so a token signed by stranger is well formed but does not
  // match the public key in verifier.
  fakes::BundleSigner signer, stranger;
  BundleVerifier verifier{signer.public_key_pem(), "test-audience1", "test-issuer"};
  const json header = {{"alg", "RS256"}, {"kid", "integration-v1"}};
  // The claims are taken by value: the caller's object stays intact and the one good set can serve
  // all the cases.
  auto with = [](json claims, const char* key, json value) {
    claims[key] = std::move(value);
    return claims;
  };
  auto without = [](json claims, const char* key) {
    claims.erase(key);
    return claims;
  };
  struct Case {
    const char* name;
    std::string token;
    BundleVerifier verifier;
    std::string expected;  // "" = accepted; else the message or its beginning
  };
  const json good = claims_for("n-1");
  // The placeholder case also has a foreign audience and issuer, yet the missing key is reported,
  // so the key is checked before the claims. The exp cases show the tolerance for clock
  // difference: 59 s past expiry is accepted, 61 s is refused. An aud given as an array is refused
  // even though it contains the right value. A missing kid and a wrong one give different texts,
  // None and Some("v0").
  const Case cases[] = {
      {"accepted", signer.sign(header, good), verifier, ""},
      {"placeholder key",
       signer.sign(header, good),
       {"-----BEGIN PLACEHOLDER-----", "a", "i"},
       "Brak publicznego klucza integracji"},
      {"two parts", "abc.def", verifier, "nagłówek JWT: "},
      {"header not JSON", fakes::BundleSigner::base64url("{x") + ".e30.sig", verifier, "nagłówek JWT: "},
      {"alg", signer.sign({{"alg", "HS256"}, {"kid", "integration-v1"}}, good), verifier,
       "zły alg: HS256 (oczekiwano RS256)"},
      {"kid absent", signer.sign({{"alg", "RS256"}}, good), verifier, "zły kid: None (oczekiwano integration-v1)"},
      {"kid wrong", signer.sign({{"alg", "RS256"}, {"kid", "v0"}}, good), verifier,
       "zły kid: Some(\"v0\") (oczekiwano integration-v1)"},
      {"key not PEM",
       signer.sign(header, good),
       {"not a key", "test-audience1", "test-issuer"},
       "zły klucz publiczny PEM: "},
      {"other signer", stranger.sign(header, good), verifier, "podpis/exp: InvalidSignature"},
      {"aud as array", signer.sign(header, with(good, "aud", json::array({"test-audience1"}))), verifier,
       "podpis/exp: "},
      {"tokens missing", signer.sign(header, without(good, "tokens")), verifier, "podpis/exp: missing field `tokens`"},
      {"negative integration id", signer.sign(header, with(good, "tokens", json::array({{{"integrationId", -1}}}))),
       verifier, "podpis/exp: "},
      {"exp 59 s back", signer.sign(header, with(good, "exp", kNow - 59)), verifier, ""},
      {"exp 61 s back", signer.sign(header, with(good, "exp", kNow - 61)), verifier, "podpis/exp: "},
      {"exp missing", signer.sign(header, without(good, "exp")), verifier, "podpis/exp: "},
      {"type", signer.sign(header, with(good, "type", "other")), verifier,
       "zły type: other (oczekiwano integration_tokens)"},
      {"schemaVersion", signer.sign(header, with(good, "schemaVersion", 2)), verifier,
       "zła schemaVersion: 2 (oczekiwano 1)"},
      {"aud", signer.sign(header, with(good, "aud", "other")), verifier, "zły aud: other (oczekiwano test-audience1)"},
      {"iss", signer.sign(header, with(good, "iss", "other")), verifier, "zły iss: other (oczekiwano test-issuer)"},
      {"sub", signer.sign(header, with(good, "sub", "u-2")), verifier, "zły sub: u-2 (oczekiwano u-1)"},
      {"nonce", signer.sign(header, with(good, "nonce", "n-2")), verifier,
       "nonce nie zgadza się z wysłanym (możliwy replay)"},
  };
  for (const auto& c : cases) {
    // The time is passed in, so the expiry cases do not depend on the machine's clock. "u-1" and
    // "n-1" are the expected user and nonce against which sub and nonce are compared.
    auto verified = verify_integration_bundle(c.token, c.verifier, "u-1", "n-1", at(kNow));
    if (c.expected.empty()) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().text;
      continue;
    }
    ASSERT_FALSE(verified) << c.name;
    // Matching the beginning is enough because some messages end in parser or library detail;
    // cases that list a full text are still compared over all of it.
    EXPECT_TRUE(verified.error().text.starts_with(c.expected)) << c.name << ": " << verified.error().text;
  }
}

// Fixture for whole hydrates. It starts with a valid bundle without tokens, so a test that sets
// just the list still gets a successful hydrate.
class HydrateTest : public testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ASSERT_TRUE(set_integration_bundle_verifier_for_tests(
        {server_.signer().public_key_pem(), "test-audience1", "test-issuer"}));
    sign_in();
    server_.serve_integrations("access-1", [this] { return state_; });
    state_.claims = fakes::AccountServerFake::valid_claims("u-1", "test-audience1", "test-issuer", json::array());
  }
  // The last fetch error is kept outside the fixture, so it is cleared here or it would leak into
  // later tests.
  void TearDown() override { set_last_token_fetch_error(std::nullopt); }
  // Calls the hydrate directly and not through the gate, so tests can run it twice in a row
  // without moving the clock.
  StepStatus hydrate() { return account_hydrate_integration_tokens(server(), clock_); }
  // Adds an order of user u-1. The values are pasted into the SQL text, so they must not contain a
  // single quote.
  void add_order(const std::string& platform, const std::string& account, const std::string& id) {
    testing::exec(*database_, "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES ('" +
                                  account + "','" + id + "','" + platform + "','u-1')");
  }

  fakes::AccountServerFake::Integrations state_;
};

TEST_F(HydrateTest, MirrorsTheListWithSealedTokens) {
  // The id may be a number or a string. The entry with an empty id and the one that is no object
  // are skipped without failing the rest. Account 42 also checks that the platform is put in lower
  // case and the login trimmed.
  state_.list = json::parse(R"([
      {"id":42,"platform":"Allegro","accountName":"Sklep Ala","externalAccountId":" ala_shop "},
      {"id":"43","platform":"erli","accountName":"erli1","status":"error"},
      {"id":"","platform":"erli"}, "not an object"])");
  // 12:00 at +01:00 is 11:00 UTC, one hour after kNow, hence kNow + 3600 below. "soon" cannot be
  // read as a time and is stored as kNow, so that token counts as already expired. Integration 99
  // is not in the list, and its token must not be stored.
  state_.claims["tokens"] = json::parse(R"([
      {"token":"clear-allegro-token-XYZ","integrationId":42,"expiresAt":"2026-03-01T12:00:00+01:00"},
      {"token":"erli-token","integrationId":43,"expiresAt":"soon"},
      {"token":"orphan-token","integrationId":99}])");
  // Integration 77 appears just among the errors, yet it gets a row, so the user can see the
  // account that needs attention.
  state_.claims["integrationErrors"] =
      json::parse(R"([{"integrationId":77,"marketplace":"INPOST_MERCHANT","status":"EXPIRED"}])");
  ASSERT_TRUE(hydrate());

  // Three rows are 42 and 43 from the list plus 77 from the errors.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations"), "3");
  EXPECT_EQ(scalar("SELECT platform || '|' || login || '|' || display_name || '|' || expires_at FROM integrations "
                   "WHERE integration_id='42'"),
            "allegro|ala_shop|Sklep Ala|" + std::to_string(kNow + 3600));
  // The list's lower-case "error" is stored as "ERROR", and the missing action and message are
  // filled with the reconnect defaults.
  EXPECT_EQ(
      scalar("SELECT status || '|' || error_action || '|' || error_message || '|' || expires_at FROM integrations "
             "WHERE integration_id='43'"),
      "ERROR|RECONNECT_REQUIRED|Sesja integracji wygasla. Odlacz konto i polacz je ponownie.|" + std::to_string(kNow));
  // The error entry has no account name, so a name for the platform itself becomes the login.
  EXPECT_EQ(scalar("SELECT platform || '|' || login || '|' || status FROM integrations WHERE integration_id='77'"),
            "inpost_merchant|InPost Merchant|EXPIRED");
  std::string stored = scalar("SELECT access_token FROM integrations WHERE integration_id='42'");
  EXPECT_TRUE(stored.starts_with("dpapi:v1:")) << stored;
  // Searching the raw bytes also finds text that a query would not return, so it shows that
  // neither token was written in the clear.
  std::string bytes = file_bytes();
  EXPECT_EQ(bytes.find("clear-allegro-token-XYZ"), std::string::npos);
  EXPECT_EQ(bytes.find("orphan-token"), std::string::npos);
  EXPECT_TRUE(logged("INFO", "account.hydrate", "integration_status_error id=43 platform=erli account=erli1"));
}

// A login or an account name the server lists over the register's bound is
// not stored: no row is written for it (a row kept before stays, with its
// local data) and a longer name is not shown; at the bound both are stored.
TEST_F(HydrateTest, LoginsAndNamesOverTheBoundAreNotStored) {
  // Puts the same name in each place it can land: as the login of 5 and 6, the display name of 7,
  // the login of 8 and the login of error entry 9.
  auto listed = [&](const std::string& name) {
    state_.list =
        json::array({{{"id", "5"}, {"platform", "erli"}, {"accountName", name}},  // the name is the login
                     {{"id", "6"}, {"platform", "erli"}, {"accountName", name}},
                     {{"id", "7"}, {"platform", "allegro"}, {"accountName", name}, {"externalAccountId", "ala"}},
                     {{"id", "8"}, {"platform", "allegro"}, {"accountName", "x"}, {"externalAccountId", name}}});
    state_.claims["integrationErrors"] = json::array(
        {{{"integrationId", 9}, {"marketplace", "INPOST_MERCHANT"}, {"status", "EXPIRED"}, {"accountName", name}}});
  };
  // Gives id, login bytes and display-name bytes for each row. The subquery sorts by id, because
  // group_concat alone promises no order; the ids are single digits, so text order equals number
  // order.
  auto rows = [&] {
    return scalar(
        "SELECT group_concat(integration_id || '|' || length(CAST(login AS BLOB)) || '|' || "
        "COALESCE(length(CAST(display_name AS BLOB)), '-'), ';') FROM "
        "(SELECT * FROM integrations ORDER BY integration_id)");
  };
  // Row 5 must exist with a short login before the long one arrives, or the test could not tell a
  // kept row from one that was never written.
  state_.list = json::array({{{"id", "5"}, {"platform", "erli"}, {"accountName", "stary"}}});
  ASSERT_TRUE(hydrate());
  add_order("erli", "stary", "E-1");
  for (const std::string& name : {std::string(257, 'n'), std::string(1 << 20, 'n')}) {
    // Traces the length and not the name, which would put a megabyte into the failure output.
    SCOPED_TRACE(name.size());
    listed(name);
    ASSERT_TRUE(hydrate());
    // Row 5 keeps its five-byte login "stary", and 7 keeps its login "ala" but gets no display
    // name. 6, 8 and 9 have no usable login and no earlier row, so nothing is written for them.
    EXPECT_EQ(rows(), "5|5|-;7|3|-");
    EXPECT_EQ(scalar("SELECT login FROM integrations WHERE integration_id = '5'"), "stary");
    // Account 5 is still listed, though with an unusable login, so it must not be treated as
    // removed, which would take its order along.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "1");
  }
  // The last letter takes two bytes, so this is 254 + 2 = 256 bytes, exactly at the bound. All
  // five rows are now written, and 5 changes its login.
  listed(std::string(254, 'n') + "ń");
  ASSERT_TRUE(hydrate());
  EXPECT_EQ(rows(), "5|256|-;6|256|-;7|3|256;8|256|1;9|256|-");
}

TEST_F(HydrateTest, ARefusedBundleKeepsStoredTokensAndStillAppliesTheList) {
  state_.list = json::parse(R"([{"id":"1","platform":"allegro","accountName":"a"}])");
  state_.claims["tokens"] = json::parse(R"([{"token":"first","integrationId":1,"expiresAt":"2030-01-01T00:00:00Z"}])");
  ASSERT_TRUE(hydrate());
  std::string first = scalar("SELECT access_token FROM integrations WHERE integration_id='1'");
  // A fixed nonce cannot match the one sent with the request, so the bundle is refused as a
  // replay.
  state_.claims["nonce"] = "replayed";
  state_.claims["tokens"] = json::parse(R"([{"token":"second","integrationId":1}])");
  state_.list = json::parse(
      R"([{"id":"1","platform":"allegro","accountName":"a"},{"id":"2","platform":"erli","accountName":"b"}])");
  ASSERT_TRUE(hydrate());
  // The stored value is compared in its sealed form, which shows that the column was left as it
  // was. Row 2 proves that the new list was applied in the same run.
  EXPECT_EQ(scalar("SELECT access_token FROM integrations WHERE integration_id='1'"), first);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations"), "2");
}

TEST_F(HydrateTest, AccountsNoLongerListedGoWithTheirLocalData) {
  state_.list = json::parse(
      R"([{"id":"1","platform":"allegro","accountName":"keep"},{"id":"2","platform":"allegro","accountName":"gone"}])");
  ASSERT_TRUE(hydrate());
  add_order("allegro", "keep", "o1");
  add_order("allegro", "gone", "o2");
  // Both orders are on the same platform, so the cleanup has to go by account and not by platform
  // alone.
  state_.list = json::parse(R"([{"id":"1","platform":"allegro","accountName":"keep"}])");
  ASSERT_TRUE(hydrate());
  EXPECT_EQ(scalar("SELECT group_concat(integration_id) FROM integrations"), "1");
  EXPECT_EQ(scalar("SELECT group_concat(external_order_id) FROM orders"), "o1");
  // An empty array is a valid answer meaning that no accounts are left, so everything goes. A body
  // that is not an array is treated differently, as a failure that deletes nothing.
  state_.list = json::array();
  ASSERT_TRUE(hydrate());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "0");
}

TEST_F(HydrateTest, AccountsNoLongerListedStayWhileASynchronisationRuns) {
  state_.list = json::parse(
      R"([{"id":"1","platform":"allegro","accountName":"keep"},{"id":"2","platform":"allegro","accountName":"gone"}])");
  ASSERT_TRUE(hydrate());
  add_order("allegro", "gone", "o2");
  state_.list = json::parse(R"([{"id":"1","platform":"allegro","accountName":"keep"}])");
  {
    // The result must be kept in a variable, since it marks the synchronisation as running until
    // the block ends. Meanwhile the hydrate succeeds but postpones the removal, so a running
    // synchronisation does not lose the account it works on.
    auto syncing = database_->work_gate().enter_sync("u-1");
    ASSERT_TRUE(hydrate());
    EXPECT_EQ(scalar("SELECT group_concat(integration_id) FROM integrations"), "1,2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "1");
  }
  // Nothing has to remember the postponed removal: the next hydrate compares the list with the
  // rows again and finds account 2 still missing.
  ASSERT_TRUE(hydrate());
  EXPECT_EQ(scalar("SELECT group_concat(integration_id) FROM integrations"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "0");
}

TEST_F(HydrateTest, OnlyAWellFormedListReconciles) {
  state_.list = json::parse(R"([{"id":"1","platform":"allegro","accountName":"keep"}])");
  ASSERT_TRUE(hydrate());
  add_order("allegro", "keep", "o1");
  // Three ways of not getting a list: the wrong JSON type, an empty body and a server error.
  // Taking one of them for an empty list would delete the account and its orders.
  for (auto reply :
       {fakes::FakeReply::json(200, "{}"), fakes::FakeReply::json(200, ""), fakes::FakeReply::json(503, "")}) {
    server_.enqueue_at("GET", "/api/integrations", reply);
    auto result = hydrate();
    EXPECT_FALSE(result) << reply.body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM integrations"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "1");
  }
}

TEST_F(HydrateTest, AFailedTokenFetchIsRememberedUntilAnyReply) {
  state_.list = json::array();
  server_.enqueue_at("GET", "/api/integrations/tokens", fakes::FakeReply::json(503, ""));
  ASSERT_TRUE(hydrate());
  // value_or gives an empty error if nothing was remembered, so the comparison fails cleanly
  // instead of throwing.
  EXPECT_EQ(last_token_fetch_error().value_or(StepError{}).text, "err_server_unavailable");
  // The body holds no bundle, but the server did answer, and that is enough to clear the
  // remembered failure.
  server_.enqueue_at("GET", "/api/integrations/tokens", fakes::FakeReply::json(200, "{}"));
  ASSERT_TRUE(hydrate());
  EXPECT_EQ(last_token_fetch_error(), std::nullopt);
}

}  // namespace
}  // namespace kx
