// Starting new connections on the account server: the InPost merchant
// sign-in opened in the browser and the Erli API key handed over, with the
// commands as the interface calls them.
#include "server/account/integration_connect.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "lib/account_platforms.h"
#include "lib/app_context.h"
#include "lib/command_edge_fixture.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/runtime.h"

namespace kx {

// Readable replies in failure messages.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}

namespace {

using fakes::FakeReply;
using nlohmann::json;

class IntegrationConnectTest : public testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    integration_hydration_gate_reset();
    ASSERT_TRUE(set_integration_bundle_verifier_for_tests(
        {server_.signer().public_key_pem(), "test-audience1", "test-issuer"}));
    sign_in();
    state_.claims = fakes::AccountServerFake::valid_claims("u-1", "test-audience1", "test-issuer", json::array());
    server_.serve_integrations("access-1", [this] { return state_; });
    context_.settings.account_server_url = server_.base_url();
    context_.database = database_;
    context_.clock_source = &clock_;
    context_.runtime = &runtime_;
    register_integration_connect_commands(router_, account_platforms());
  }
  void TearDown() override { set_desktop_opener(nullptr); }
  // The commands are tasks: the reply arrives from the runtime.
  CommandReply call(std::string name, json payload) {
    return testing::route_waiting(router_, std::move(name), std::move(payload));
  }
  // The server takes the key and lists the Erli shop from then on.
  void accept_erli() {
    server_.handle_at("POST", "/api/integrations/erli/connect", [this](const fakes::RecordedRequest&) {
      state_.list = json::parse(R"([{"id":"7","platform":"erli","accountName":"sklep-erli"}])");
      return FakeReply::json(200, "{}");
    });
  }
  std::vector<json> erli_bodies() {
    std::vector<json> bodies;
    for (const auto& request : server_.requests_at("POST", "/api/integrations/erli/connect"))
      bodies.push_back(json::parse(request.body));
    return bodies;
  }

  fakes::AccountServerFake::Integrations state_;
  AppContext context_;
  Router router_{context_};
  // Destroyed before the router: the router outlives the runtime.
  Runtime runtime_{1, 1};
};

TEST_F(IntegrationConnectTest, InpostMerchantSignInOpensTheServersAddressInItsLanguage) {
  RecordingOpener opener;
  set_desktop_opener(opener.opener());
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start",
                   FakeReply::json(200, R"({"url":"https://login.inpost.pl/start?s=1"})"));
  EXPECT_EQ(call("start_inpost_merchant_auth", {{"lang", "en"}}), CommandReply::success("\"opened\""));
  EXPECT_EQ(call("start_inpost_merchant_auth", {{"lang", "de"}}), CommandReply::success("\"opened\""));
  auto requests = server_.requests_at("GET", "/api/integrations/inpost-merchant/start");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/integrations/inpost-merchant/start?lang=en");
  EXPECT_EQ(requests[1].target, "/integrations/inpost-merchant/start?lang=pl");
  EXPECT_EQ(opener.opened(),
            (std::vector<std::string>{"https://login.inpost.pl/start?s=1", "https://login.inpost.pl/start?s=1"}));
}

TEST_F(IntegrationConnectTest, InpostMerchantSignInFailsWithoutOpeningAnUnsafeOrMissingAddress) {
  RecordingOpener opener;
  set_desktop_opener(opener.opener());
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start",
                   FakeReply::json(200, R"({"url":"file:///etc/passwd"})"));
  EXPECT_FALSE(call("start_inpost_merchant_auth", json::object()).ok);
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start", FakeReply::dropped());
  EXPECT_EQ(call("start_inpost_merchant_auth", json::object()), CommandReply::failure("i18n:err_server_unavailable"));
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(IntegrationConnectTest, AFailingBrowserIsReported) {
  set_desktop_opener(
      [](std::string_view) -> std::expected<void, std::string> { return std::unexpected("no display"); });
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start",
                   FakeReply::json(200, R"({"url":"https://login.inpost.pl/start"})"));
  auto reply = call("start_inpost_merchant_auth", json::object());
  EXPECT_FALSE(reply.ok);
}

TEST_F(IntegrationConnectTest, ErliKeyIsSentTrimmedAndTheNewShopIsConnected) {
  accept_erli();
  EXPECT_EQ(call("set_erli_token", {{"token", "  klucz-1 \t"}, {"accountName", nullptr}}),
            CommandReply::success(R"({"connected":true})"));
  EXPECT_EQ(erli_bodies(), (std::vector<json>{json{{"apiKey", "klucz-1"}}}));
  EXPECT_EQ(account_platform_logins(*database_, "erli"), (std::vector<std::string>{"sklep-erli"}));
}

TEST_F(IntegrationConnectTest, AShopConnectedRightAfterAHydrateIsListed) {
  // A listing a moment ago: the bundle it fetched cannot hold the new shop.
  ASSERT_TRUE(account_ensure_tokens_hydrated(server(), clock_));
  accept_erli();
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}),
            CommandReply::success(R"({"connected":true})"));
  EXPECT_EQ(account_platform_logins(*database_, "erli"), (std::vector<std::string>{"sklep-erli"}));
}

TEST_F(IntegrationConnectTest, ErliAccountNameIsSentOnlyWhenNotBlank) {
  accept_erli();
  ASSERT_TRUE(connect_erli_token(server(), clock_, "k", std::string("  ")));
  integration_hydration_gate_reset();
  ASSERT_TRUE(connect_erli_token(server(), clock_, "k", std::string(" Mój sklep ")));
  EXPECT_EQ(erli_bodies(),
            (std::vector<json>{json{{"apiKey", "k"}}, json{{"apiKey", "k"}, {"accountName", "Mój sklep"}}}));
}

TEST_F(IntegrationConnectTest, ErliFailuresSendNothingOrCarryTheServersCode) {
  // A key of blanks fails before any request.
  EXPECT_EQ(call("set_erli_token", {{"token", " \u00a0 "}, {"accountName", nullptr}}),
            CommandReply::failure("i18n:err_erli_key_missing"));
  EXPECT_TRUE(erli_bodies().empty());
  // A key the server refuses (Erli refused it) asks the seller to check the
  // key; an answer that says nothing of the key keeps the server's code.
  const std::pair<FakeReply, const char*> refusals[] = {
      {FakeReply::json(400, R"({"statusCode":400,"message":"Erli odrzuciło ten klucz API."})"),
       "i18n:err_erli_key_refused"},
      {FakeReply::json(422, R"({"message":["apiKey must be a string"]})"), "i18n:err_erli_key_refused"},
      {FakeReply::json(503, "{}"), "i18n:err_server_unavailable"},
  };
  for (const auto& [reply, failure] : refusals) {
    server_.reply_at("POST", "/api/integrations/erli/connect", reply);
    EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}), CommandReply::failure(failure))
        << reply.status;
  }
  // Two 401 answers in a row end the session's second chance.
  server_.reply_at("POST", "/api/integrations/erli/connect", FakeReply::json(401, ""));
  server_.accept_refresh("refresh-1", "access-2", std::nullopt);
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}),
            CommandReply::failure("i18n:err_server_unauthorized"));
  // A shop the server did not list leaves the seller without an Erli account.
  server_.reply_at("POST", "/api/integrations/erli/connect", FakeReply::json(200, "{}"));
  sign_in();
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}),
            CommandReply::success(R"({"connected":false})"));
}

// The account name the seller gives comes back as the account's stored
// name: at the bound it is sent, over it (by a byte or a MiB) the connect is
// refused before the server is asked and nothing is stored.
TEST_F(IntegrationConnectTest, ErliAccountNamesOverTheBoundAreRefused) {
  accept_erli();
  const std::string at_bound = std::string(254, 'e') + "ę";
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", at_bound}}),
            CommandReply::success(R"({"connected":true})"));
  ASSERT_EQ(erli_bodies().size(), 1u);
  EXPECT_EQ(erli_bodies()[0]["accountName"], at_bound);
  const std::string before = scalar("SELECT group_concat(integration_id || '|' || login, ';') FROM integrations");
  for (const std::string& name : {at_bound + "e", std::string(1 << 20, 'e')}) {
    integration_hydration_gate_reset();
    EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", name}}),
              CommandReply::failure("i18n:err_integration_operation"));
  }
  EXPECT_EQ(erli_bodies().size(), 1u);
  EXPECT_EQ(scalar("SELECT group_concat(integration_id || '|' || login, ';') FROM integrations"), before);
}

// A ShipX stand-in answering the organisation list; the account server
// takes the token and lists the ShipX account from then on.
class ShipxConnectTest : public IntegrationConnectTest {
 protected:
  void SetUp() override {
    IntegrationConnectTest::SetUp();
    context_.settings.shipx_api_url = shipx_.base_url();
    server_.handle_at("POST", "/api/integrations/inpost/connect", [this](const fakes::RecordedRequest&) {
      state_.list = json::parse(R"([{"id":"8","platform":"inpost","accountName":"shipx"}])");
      return FakeReply::json(200, "{}");
    });
  }
  json connect_body() {
    auto requests = server_.requests_at("POST", "/api/integrations/inpost/connect");
    return requests.empty() ? json() : json::parse(requests.back().body);
  }

  fakes::LoopbackServer shipx_;
};

TEST_F(ShipxConnectTest, TheOrganisationNamesTheAccount) {
  struct Case {
    FakeReply organisations;
    const char* account_name;  // sent to the account server
    const char* reply;
  };
  const Case cases[] = {
      // The first item without a name is passed over.
      {FakeReply::json(200, R"({"items":[{"id":1},{"id":2,"name":"Druga"}]})"), "Druga",
       R"({"connected":true,"orgId":null,"orgName":"Druga"})"},
      // Trimmed for the account server, as sent in the reply.
      {FakeReply::json(200, R"({"items":[{"id":1,"name":"  "},{"id":2,"name":" Firma "}]})"), "Firma",
       R"({"connected":true,"orgId":null,"orgName":" Firma "})"},
      {FakeReply::json(200, R"({"items":[]})"), "InPost ShipX", R"({"connected":true,"orgId":null,"orgName":null})"},
      // A refused token still reaches the account server.
      {FakeReply::json(401, R"({"error":"token_invalid"})"), "InPost ShipX",
       R"({"connected":true,"orgId":null,"orgName":null})"},
      {FakeReply::json(200, "not json"), "InPost ShipX", R"({"connected":true,"orgId":null,"orgName":null})"},
  };
  for (const auto& c : cases) {
    integration_hydration_gate_reset();
    shipx_.reply("GET", "/v1/organizations", c.organisations);
    EXPECT_EQ(call("set_inpost_token", {{"token", " tok-1 "}}), CommandReply::success(c.reply)) << c.account_name;
    EXPECT_EQ(connect_body(), (json{{"apiKey", "tok-1"}, {"accountName", c.account_name}}));
  }
  auto lookups = shipx_.requests_to("GET", "/v1/organizations");
  ASSERT_FALSE(lookups.empty());
  EXPECT_EQ(lookups[0].header("Authorization"), "Bearer tok-1");
}

// An organisation name over the register's bound names nothing, as a
// failed lookup: the account connects under the fixed name.
TEST_F(ShipxConnectTest, AnOrganisationNameOverTheBoundIsNotTaken) {
  const std::string at_bound = std::string(254, 'o') + "ó";
  struct Case {
    std::string name;
    std::string account_name;
    json org_name;
  };
  const Case cases[] = {{at_bound, at_bound, at_bound},
                        {at_bound + "o", "InPost ShipX", nullptr},
                        {std::string(1 << 20, 'o'), "InPost ShipX", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    integration_hydration_gate_reset();
    shipx_.reply("GET", "/v1/organizations",
                 FakeReply::json(200, json{{"items", {{{"id", 1}, {"name", c.name}}}}}.dump()));
    CommandReply reply = call("set_inpost_token", {{"token", "tok"}});
    ASSERT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["orgName"], c.org_name);
    EXPECT_EQ(connect_body(), (json{{"apiKey", "tok"}, {"accountName", c.account_name}}));
  }
}

TEST_F(ShipxConnectTest, ABlankTokenSendsNothingAndAServerRefusalFails) {
  EXPECT_EQ(call("set_inpost_token", {{"token", "   "}}), CommandReply::failure("i18n:err_shipx_token_missing"));
  EXPECT_TRUE(shipx_.requests_to("GET", "/v1/organizations").empty());
  EXPECT_TRUE(connect_body().is_null());
  server_.reply_at("POST", "/api/integrations/inpost/connect", FakeReply::dropped());
  EXPECT_EQ(call("set_inpost_token", {{"token", "t"}}), CommandReply::failure("i18n:err_server_unavailable"));
  server_.reply_at("POST", "/api/integrations/inpost/connect",
                   FakeReply::json(400, R"({"message":"InPost ShipX odrzucił ten token."})"));
  EXPECT_EQ(call("set_inpost_token", {{"token", "t"}}), CommandReply::failure("i18n:err_shipx_token_refused"));
}

TEST_F(IntegrationConnectTest, WithoutADatabaseTheConnectCommandsAnswerNoSession) {
  context_.database.reset();
  const std::pair<const char*, json> cases[] = {{"start_inpost_merchant_auth", json::object()},
                                                {"set_erli_token", {{"token", "t"}}},
                                                {"set_inpost_token", {{"token", "t"}}}};
  for (const auto& [name, payload] : cases) {
    auto reply = call(name, payload);
    EXPECT_EQ(reply, CommandReply::failure("i18n:err_server_no_session")) << name << ": " << reply.body;
  }
}

}  // namespace
}  // namespace kx
