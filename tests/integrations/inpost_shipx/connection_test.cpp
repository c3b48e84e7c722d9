// The ShipX connection: the organisation name lookup, the chosen account
// where several are connected, the 401/403 report that puts the account
// into ERROR, and get_inpost_integration as the frame calls it.

#include "integrations/inpost_shipx/connection.h"

#include "domain/integration_state/integration_tokens.h"
#include "integrations/inpost_shipx/shipx_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "shipx_fixture.h"

namespace kx::shipx {
namespace {

using fakes::FakeReply;
using Json = nlohmann::json;

class ShipxConnection : public testing::ShipxFixture {
 protected:
  // The base SetUp runs first because the lines after it use what the base fixture provides. The
  // router was built from context_ before these fields were filled, so the commands depend on it
  // seeing later changes to context_.
  void SetUp() override {
    ShipxFixture::SetUp();
    context_.database = database_;
    context_.clock_source = &clock_;
    register_shipx_commands(router_);
  }
  // status is pasted into the SQL unquoted, so the default gives a real SQL NULL, while a text
  // value has to bring its own quotes, as in "'ERROR'".
  void connect(const std::string& id, const std::string& login, const char* status = "NULL") {
    testing::exec(*database_,
                  "INSERT INTO integrations (integration_id, login, owner, platform, status, access_token, "
                  "refresh_token, expires_at) VALUES ('" +
                      id + "', '" + login + "', 'u-1', 'inpost', " + status + ", 'sealed', '', 99999999999)");
  }
  CommandReply call(std::string name) {
    std::optional<CommandReply> reply;
    router_.dispatch(CommandMessage{std::move(name), Json::object()},
                     ReplyChannel([&](CommandReply r) { reply = std::move(r); }));
    return reply.value_or(CommandReply::failure("<none>"));
  }

  // Stays declared before router_, whose initializer uses it; members are initialized in
  // declaration order.
  AppContext context_;
  Router router_{context_};
};

TEST_F(ShipxConnection, TheOrganisationNameIsTheFirstThatIsNotBlank) {
  // A name made only of spaces counts as blank and is passed over, yet the chosen name keeps its
  // own spaces. A refusal, a wrong shape and a dropped connection give nullopt just like an empty
  // list, so the caller cannot tell them apart.
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<std::string> expected;
  } cases[] = {
      {"second named", FakeReply::json(200, R"({"items":[{"id":1},{"id":2,"name":"Drugi"}]})"), "Drugi"},
      {"kept untrimmed", FakeReply::json(200, R"({"items":[{"id":1,"name":"  "},{"id":2,"name":" Sklep "}]})"),
       " Sklep "},
      {"none named", FakeReply::json(200, R"({"items":[{"id":1,"name":null}]})"), std::nullopt},
      {"empty list", FakeReply::json(200, R"({"items":[]})"), std::nullopt},
      {"refused", FakeReply::json(401, R"({"error":"token_invalid"})"), std::nullopt},
      {"not a list", FakeReply::json(200, R"({"items":{}})"), std::nullopt},
      {"dropped", FakeReply::dropped(), std::nullopt},
  };
  for (const auto& c : cases) {
    shipx().server().enqueue("GET", "/v1/organizations", c.reply);
    EXPECT_EQ(shipx_list_organizations(client, shipx().base_url(), "shipx-token"), c.expected) << c.name;
  }
}

// Account 3 was added last but is in ERROR, so the choice falls back to account 2.
TEST_F(ShipxConnection, TheMostRecentlyConnectedUsableAccountIsChosen) {
  connect("1", "older");
  connect("2", "newer");
  connect("3", "newest-but-broken", "'ERROR'");
  // The lock is held in a named local because both lookups below use its connection.
  auto locked = database_->lock();
  auto login = integration_state::integration_newest_usable_login(locked.connection, "u-1", "inpost");
  ASSERT_TRUE(login);
  EXPECT_EQ(*login, "newer");
  // An owner without accounts is a successful lookup with an empty value, not an error.
  EXPECT_EQ(integration_state::integration_newest_usable_login(locked.connection, "u-2", "inpost").value(),
            std::nullopt);
}

// The only account is in ERROR, and that yields the same message as having no account at all.
TEST_F(ShipxConnection, NoConnectedAccountFailsWithTheConnectMessage) {
  connect("1", "broken", "'ERROR'");
  auto token = shipx_owner_token(server(), clock_);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text, kNoShipxAccount);
}

TEST_F(ShipxConnection, A403MarksTheAccountErrorReportsItAndTheStatusTurnsDisconnected) {
  connect("9", "Sklep Testowy");
  EXPECT_EQ(call("get_inpost_integration"), CommandReply::success(R"({"connected":true,"orgId":null,"orgName":null})"));
  // Set up before the ShipX call, because the report is sent while that call is being handled. The
  // 9 in the path is the integration_id of the row whose login the reporter is given.
  server_.require_bearer("POST", "/api/integrations/9/error", "access-1", FakeReply::json(204, ""));
  // Long enough to show the cut: 32 characters come before the run of x, so the 180 reported ones
  // are those 32 plus 148 x, while the returned error keeps the whole body.
  const std::string body = R"({"error":"forbidden","message":")" + std::string(300, 'x') + R"("})";
  shipx().server().enqueue("GET", "/v1/organizations", FakeReply::json(403, body));

  auto organisation = shipx_first_organization(client, shipx().base_url(), "shipx-token",
                                               shipx_auth_reporter(server(), "Sklep Testowy"));
  ASSERT_FALSE(organisation);
  EXPECT_EQ(organisation.error().text, "ShipX /organizations 403 : " + body);
  auto reported = server_.requests_at("POST", "/api/integrations/9/error");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(Json::parse(reported[0].body),
            Json({{"reason", "TOKEN_INVALID"},
                  {"message", "ShipX GET /v1/organizations zwrocilo 403: " + body.substr(0, 180)}}));
  // In SQL, joining with NULL gives NULL, so this match also proves that both columns were set.
  EXPECT_EQ(scalar("SELECT status || '|' || error_action FROM integrations"), "ERROR|RECONNECT_REQUIRED");
  EXPECT_EQ(call("get_inpost_integration"),
            CommandReply::success(R"({"connected":false,"orgId":null,"orgName":null})"));
}

// Only the error text changes for a 500, an empty list or an unreadable id; none of them may touch
// the account row or reach the account server.
TEST_F(ShipxConnection, A500IsNotReportedAndAnEmptyOrganisationListFails) {
  connect("9", "Sklep Testowy");
  auto report = shipx_auth_reporter(server(), "Sklep Testowy");
  shipx().server().enqueue("GET", "/v1/organizations", FakeReply::json(500, "down"));
  EXPECT_EQ(shipx_first_organization(client, shipx().base_url(), "shipx-token", report).error().text,
            "ShipX /organizations 500 : down");
  shipx().server().enqueue("GET", "/v1/organizations", FakeReply::json(200, R"({"items":[]})"));
  EXPECT_EQ(shipx_first_organization(client, shipx().base_url(), "shipx-token", report).error().text, kNoOrganization);
  shipx().server().enqueue("GET", "/v1/organizations", FakeReply::json(200, R"({"items":[{"id":"x"}]})"));
  EXPECT_TRUE(shipx_first_organization(client, shipx().base_url(), "shipx-token", report)
                  .error()
                  .text.starts_with("parse organizations: "));
  EXPECT_TRUE(server_.requests_at("POST", "/api/integrations/9/error").empty());
  EXPECT_EQ(scalar("SELECT status FROM integrations"), "NULL");
  EXPECT_EQ(shipx_first_organization(client, shipx().base_url(), "shipx-token", report)->id, shipx().organization_id());
}

TEST_F(ShipxConnection, TheStatusWithoutADatabaseFailsAndWithoutOwnerIsDisconnected) {
  // Without this setting there is no owner to look up, so the account connected below is not found
  // and the command still succeeds with connected false.
  testing::exec(*database_, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  connect("9", "Sklep Testowy");
  EXPECT_EQ(call("get_inpost_integration"),
            CommandReply::success(R"({"connected":false,"orgId":null,"orgName":null})"));
  // Drops only the handle in context_; the fixture keeps its own database_.
  context_.database.reset();
  EXPECT_EQ(call("get_inpost_integration"), CommandReply::failure("i18n:err_backend_database"));
}

TEST(ShipxText, PlaceholdersAreFilledInOrder) {
  // The braces inside the last value come through unchanged.
  EXPECT_EQ(fill_text("ShipX create {} : {}", {"500", "body {}"}), "ShipX create 500 : body {}");
  // A surplus value is dropped, and in the next check a placeholder without a value stays as it
  // is.
  EXPECT_EQ(fill_text("only {}", {"a", "b"}), "only a");
  EXPECT_EQ(fill_text("none {} {}", {"a"}), "none a {}");
  // The report keeps 180 characters, not bytes.
  std::string body;
  // Each letter takes two bytes in UTF-8, so the body is 400 bytes and 180 characters are 360
  // bytes. A cut at 180 bytes would keep only 90 letters.
  for (int i = 0; i < 200; ++i) body += "ż";
  EXPECT_EQ(shipx_auth_message("L", 401, body), "ShipX L zwrocilo 401: " + body.substr(0, 360));
}

}  // namespace
}  // namespace kx::shipx
