// The account commands as the interface calls them through the router.
#include "server/account/account_commands.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "lib/account_platforms.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace kx {
namespace {

using nlohmann::json;

// Wires a router to the account fixture, so a test sends a command by its name with a JSON payload
// and compares the reply as text.
class AccountCommandsTest : public testing::AccountFixture {
 protected:
  // The base SetUp must run first: it opens database_, and copying the pointer before that would
  // hand the commands an empty one.
  void SetUp() override {
    AccountFixture::SetUp();
    context_.settings.account_server_url = server_.base_url();
    context_.database = database_;
    context_.clock_source = &clock_;
    register_account_commands(router_, account_platforms());
  }
  CommandReply call(std::string name, json payload = json::object()) {
    std::optional<CommandReply> reply;
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([&](CommandReply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply) << "no reply";
    return reply.value_or(CommandReply::failure("<none>"));
  }

  // Declared before router_, because members are built in that order and the router takes the
  // context in its initialiser. SetUp fills the context afterwards.
  AppContext context_;
  Router router_{context_};
};

TEST_F(AccountCommandsTest, EveryCommandIsRegistered) {
  // The check goes one way: a listed name the router lacks fails, while a registered command not
  // listed here goes unnoticed. A new command needs its name added.
  for (const char* name : {"server_register",
                           "server_confirm_registration",
                           "server_login",
                           "server_logout",
                           "server_change_password",
                           "server_is_logged_in",
                           "get_recent_login_emails",
                           "remember_login_email",
                           "set_current_user",
                           "get_current_user",
                           "server_verification_status",
                           "server_resend_email",
                           "server_verify_email",
                           "server_resend_phone",
                           "server_verify_phone",
                           "submit_support_request",
                           "check_update",
                           "get_integrations",
                           "refresh_integrations",
                           "disconnect_integration",
                           "sync_account_tokens",
                           "get_account_options",
                           "set_account_collect_orders",
                           "purge_account_orders",
                           "purge_account_stock",
                           "purge_account_all",
                           "google_login",
                           "start_inpost_merchant_auth",
                           "set_erli_token",
                           "set_inpost_token"})
    EXPECT_TRUE(router_.has(name)) << name;
}

TEST_F(AccountCommandsTest, QuickSessionCommands) {
  // The calls build on each other: nobody is signed in at first, and the user set below is read
  // back by the call after it. Replies are compared as text, so the key order, email before
  // userId, counts too.
  EXPECT_EQ(call("server_is_logged_in"), CommandReply::success("false"));
  EXPECT_EQ(call("get_current_user"), CommandReply::success(R"({"email":"","userId":""})"));
  EXPECT_EQ(call("set_current_user", {{"userId", "u-7"}, {"email", "a@b.pl"}}), CommandReply::success("null"));
  EXPECT_EQ(call("get_current_user"), CommandReply::success(R"({"email":"a@b.pl","userId":"u-7"})"));
  EXPECT_EQ(call("remember_login_email", {{"email", " X@Y.pl"}}), CommandReply::success("null"));
  EXPECT_EQ(call("get_recent_login_emails"), CommandReply::success(R"(["x@y.pl"])"));
  EXPECT_EQ(call("get_account_options", {{"integrationId", "9"}}), CommandReply::failure("err_account_not_found"));
}

TEST_F(AccountCommandsTest, WithoutADatabaseTheCommandsAnswerNoSession) {
  // The commands were registered while a database was present, so they must look at the context at
  // each call, not keep what they saw at registration.
  context_.database.reset();
  const std::pair<const char*, json> cases[] = {{"server_is_logged_in", json::object()},
                                                {"get_current_user", json::object()},
                                                {"get_account_options", {{"integrationId", "9"}}}};
  // The name and payload go into the failure text through the loop, since all three cases share
  // one expectation.
  for (const auto& [name, payload] : cases) {
    auto reply = call(name, payload);
    EXPECT_EQ(reply, CommandReply::failure("i18n:err_server_no_session")) << name << ": " << reply.body;
  }
}

}  // namespace
}  // namespace kx
