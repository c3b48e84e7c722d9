// Starting new connections on the account server: the InPost merchant
// sign-in opened in the browser and the Erli API key handed over, with the
// commands as the interface calls them.
#include "server/account/integration_connect.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/runtime.h"

#include <future>

namespace kx {

// Readable replies in failure messages.
inline void PrintTo(const CommandReply& reply, std::ostream* out) { *out << (reply.ok ? "success " : "failure ") << reply.body; }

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
    context_.clock = &clock_;
    context_.runtime = &runtime_;
    register_integration_connect_commands(router_);
  }
  void TearDown() override { set_desktop_opener(nullptr); }
  // The commands are tasks: the reply arrives from the runtime.
  CommandReply call(std::string name, json payload) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto reply = promise->get_future();
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([promise](CommandReply r) { promise->set_value(std::move(r)); }));
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return CommandReply::failure("<none>");
    return reply.get();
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
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://login.inpost.pl/start?s=1", "https://login.inpost.pl/start?s=1"}));
}

TEST_F(IntegrationConnectTest, InpostMerchantSignInFailsWithoutOpeningAnUnsafeOrMissingAddress) {
  RecordingOpener opener;
  set_desktop_opener(opener.opener());
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start", FakeReply::json(200, R"({"url":"file:///etc/passwd"})"));
  EXPECT_FALSE(call("start_inpost_merchant_auth", json::object()).ok);
  server_.reply_at("GET", "/api/integrations/inpost-merchant/start", FakeReply::dropped());
  EXPECT_EQ(call("start_inpost_merchant_auth", json::object()), CommandReply::failure("i18n:err_server_unavailable"));
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(IntegrationConnectTest, AFailingBrowserIsReported) {
  set_desktop_opener([](std::string_view) -> std::expected<void, std::string> { return std::unexpected("no display"); });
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

TEST_F(IntegrationConnectTest, ErliAccountNameIsSentOnlyWhenNotBlank) {
  accept_erli();
  ASSERT_TRUE(connect_erli_token(server(), clock_, "k", std::string("  ")));
  integration_hydration_gate_reset();
  ASSERT_TRUE(connect_erli_token(server(), clock_, "k", std::string(" Mój sklep ")));
  EXPECT_EQ(erli_bodies(), (std::vector<json>{json{{"apiKey", "k"}}, json{{"apiKey", "k"}, {"accountName", "Mój sklep"}}}));
}

TEST_F(IntegrationConnectTest, ErliFailuresSendNothingOrCarryTheServersCode) {
  // A key of blanks fails before any request.
  EXPECT_FALSE(call("set_erli_token", {{"token", " \u00a0 "}, {"accountName", nullptr}}).ok);
  EXPECT_TRUE(erli_bodies().empty());
  // Two 401 answers in a row end the session's second chance.
  server_.reply_at("POST", "/api/integrations/erli/connect", FakeReply::json(401, ""));
  server_.accept_refresh("refresh-1", "access-2", std::nullopt);
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}),
            CommandReply::failure("i18n:err_server_unauthorized"));
  // A shop the server did not list leaves the seller without an Erli account.
  server_.reply_at("POST", "/api/integrations/erli/connect", FakeReply::json(200, "{}"));
  sign_in();
  EXPECT_EQ(call("set_erli_token", {{"token", "k"}, {"accountName", nullptr}}), CommandReply::success(R"({"connected":false})"));
}

}  // namespace
}  // namespace kx
