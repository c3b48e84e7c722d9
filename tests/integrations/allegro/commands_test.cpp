// The account list reply and the sign-in start path.

#include "integrations/allegro/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "db/settings.h"
#include "db/temp_database.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/desktop_opener.h"
#include "server/account/account_fixture.h"
#include "support/json/reply_writer.h"
#include "support/runtime.h"

namespace kx {
namespace {

// The account list as get_allegro_accounts writes it.
std::string reply_of(const std::vector<AllegroAccountRow>& accounts) {
  // The writer's output is taken as finished text, so the tests below compare the exact bytes of
  // the reply: key order, nulls and row order all count.
  json::ReplyWriter out;
  write_allegro_accounts_json(accounts, out);
  return out.take();
}

// The match on the language is case-sensitive. "EN" and an absent value take the same way out, to
// lang=pl, so a caller gets English by passing exactly "en".
TEST(AllegroStartPath, OnlyExactEnglishIsEnglish) {
  EXPECT_EQ(allegro_start_path(std::string("en")), "/api/integrations/allegro/start?lang=en");
  EXPECT_EQ(allegro_start_path(std::string("EN")), "/api/integrations/allegro/start?lang=pl");
  EXPECT_EQ(allegro_start_path(std::nullopt), "/api/integrations/allegro/start?lang=pl");
}

// Calls the list function directly, with nothing but a database in the context. The owner comes
// from the srv_user_id setting, not from an argument.
TEST(AllegroAccountsList, RowsOfTheOwnerWithDisplayNameFallback) {
  kx::testing::TempFolder folder;
  auto database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  AppContext context;
  context.database = database;
  // The setting is not written yet, so the call gives an error and not an empty list. Once it is
  // written below, the same empty table gives an empty list.
  auto nobody = allegro_accounts_list(context);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().key, AppErrorKey::ServerNoSession);

  app_settings_set(*database, "srv_user_id", "owner-a");
  EXPECT_EQ(reply_of(*allegro_accounts_list(context)), R"({"accounts":[]})");
  // Each row tries one rule: i1 has an empty display_name and falls back to its login, i2 keeps
  // its own name, i3 belongs to another owner and i4 to another platform. Four rows go in and two
  // come out.
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, first_name, owner, platform, access_token, "
                    "refresh_token, expires_at, display_name) VALUES "
                    "('i1', 'sklep', 'Anna', 'owner-a', 'allegro', 'a', 'r', 0, ''),"
                    "('i2', 'drugi', NULL, 'owner-a', 'allegro', 'a', 'r', 0, 'Drugi sklep'),"
                    "('i3', 'obcy', NULL, 'owner-b', 'allegro', 'a', 'r', 0, NULL),"
                    "('i4', 'erli', NULL, 'owner-a', 'erli', 'a', 'r', 0, NULL)");
  auto list = allegro_accounts_list(context);
  ASSERT_TRUE(list.has_value());
  // integrationId and allegroId both carry the integration_id column. Columns left NULL are
  // written as null, not left out.
  EXPECT_EQ(reply_of(*list),
            R"({"accounts":[{"integrationId":"i1","allegroId":"i1","login":"sklep","firstName":"Anna","lastName":null,)"
            R"("email":null,"accountName":"sklep"},{"integrationId":"i2","allegroId":"i2","login":"drugi",)"
            R"("firstName":null,"lastName":null,"email":null,"accountName":"Drugi sklep"}]})");
}

// The account commands as the interface calls them, through the router and
// its runtime, against the account server stand-in.
class AllegroCommandsTest : public testing::AccountFixture {
 protected:
  // The base set-up has to run first, because server_ and database_ come from it and are put into
  // context_ here.
  void SetUp() override {
    AccountFixture::SetUp();
    context_.settings.account_server_url = server_.base_url();
    context_.database = database_;
    context_.clock_source = &clock_;
    context_.runtime = &runtime_;
    register_allegro_commands(router_);
    set_desktop_opener(opener_.opener());
  }
  // The opener is set through a free function and so outlives the fixture's members. It is cleared
  // here before opener_ is destroyed.
  void TearDown() override { set_desktop_opener({}); }
  // Turns the callback reply into a plain return value: the channel fulfils the promise and the
  // test thread waits on its future.
  CommandReply call(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    std::promise<CommandReply> reply;
    auto arrived = reply.get_future();
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([&](CommandReply r) { reply.set_value(std::move(r)); }));
    // A reply that does not come within 20 seconds becomes a failure with a text no test expects,
    // so the comparison fails and the run does not hang.
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return CommandReply::failure("<none>");
    return arrived.get();
  }

  // The order of these members matters: router_ is built from context_, and destruction runs
  // backwards, so router_ goes before runtime_ and runtime_ before context_.
  AppContext context_;
  Runtime runtime_{2, 1};
  Router router_{context_};
  RecordingOpener opener_;
};

TEST_F(AllegroCommandsTest, CommandsAreRegistered) {
  for (const char* name : {"sync_allegro_orders", "get_allegro_accounts", "start_allegro_auth"}) {
    EXPECT_TRUE(router_.has(name)) << name;
  }
}

TEST_F(AllegroCommandsTest, AccountListNeedsASignedInUserAndSurvivesAFailedRefresh) {
  EXPECT_EQ(call("get_allegro_accounts"), CommandReply::failure("i18n:err_server_no_session"));
  sign_in("access-1", "refresh-1", "owner-a");
  // The token refresh gets a 503, yet the command still succeeds with the rows stored locally.
  server_.reply_at("GET", "/api/integrations/tokens", fakes::FakeReply::json(503, "{}"));
  // display_name is NULL here and an empty string in the list test above; both fall back to the
  // login.
  kx::testing::exec(*database_,
                    "INSERT INTO integrations (integration_id, login, email, owner, platform, access_token, "
                    "refresh_token, expires_at, display_name) VALUES "
                    "('i1', 'sklep', 'a@b.pl', 'owner-a', 'allegro', 'a', 'r', 0, NULL)");
  EXPECT_EQ(call("get_allegro_accounts"),
            CommandReply::success(R"({"accounts":[{"integrationId":"i1","allegroId":"i1","login":"sklep",)"
                                  R"("firstName":null,"lastName":null,"email":"a@b.pl","accountName":"sklep"}]})"));
}

TEST_F(AllegroCommandsTest, SignInStartOpensTheAddressTheServerGives) {
  sign_in("access-1", "refresh-1", "owner-a");
  server_.require_bearer("GET", "/api/integrations/allegro/start", "access-1",
                         fakes::FakeReply::json(200, R"({"url":"https://allegro.example/auth?state=1"})"));
  // The reply is JSON text, so the quotes around opened belong to the expected value.
  EXPECT_EQ(call("start_allegro_auth", {{"lang", "en"}}), CommandReply::success("\"opened\""));
  EXPECT_EQ(call("start_allegro_auth", {{"lang", "EN"}}), CommandReply::success("\"opened\""));
  auto asked = server_.requests_at("GET", "/api/integrations/allegro/start");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target.substr(asked[0].target.find('?')), "?lang=en");
  EXPECT_EQ(asked[1].target.substr(asked[1].target.find('?')), "?lang=pl");
  EXPECT_EQ(opener_.opened(),
            (std::vector<std::string>{"https://allegro.example/auth?state=1", "https://allegro.example/auth?state=1"}));

  // Unreachable server: a failure and nothing opened.
  server_.reply_at("GET", "/api/integrations/allegro/start", fakes::FakeReply::json(503, "{}"));
  EXPECT_EQ(call("start_allegro_auth"), CommandReply::failure("i18n:err_server_unavailable"));
  EXPECT_EQ(opener_.opened().size(), 2u);

  // A browser that cannot be opened.
  server_.reply_at("GET", "/api/integrations/allegro/start",
                   fakes::FakeReply::json(200, R"({"url":"https://allegro.example/auth"})"));
  // Replaces the recorder for the rest of the test. The server answers well this time, so the
  // failure comes from the opener; its own text "brak" does not reach the reply, which carries a
  // general key.
  set_desktop_opener([](std::string_view) -> std::expected<void, std::string> { return std::unexpected("brak"); });
  EXPECT_EQ(call("start_allegro_auth"), CommandReply::failure("i18n:err_integration_operation"));
}

}  // namespace
}  // namespace kx
