// The Erli order command at the router's edge: the argument check and the
// reply without a database, before any request.

#include "integrations/erli/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "lib/app_context.h"
#include "lib/router.h"
#include "support/runtime.h"

namespace kx {
namespace {

class ErliCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.runtime = &runtime_;
    register_erli_commands(router_);
  }
  CommandReply call(std::string name, nlohmann::json payload) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto reply = promise->get_future();
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([promise](CommandReply r) { promise->set_value(std::move(r)); }));
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return CommandReply::failure("<none>");
    return reply.get();
  }
  AppContext context_;
  Router router_{context_};
  Runtime runtime_{1, 1};
};

TEST_F(ErliCommandsTest, ArgumentsAreCheckedFirstThenTheSession) {
  const std::pair<nlohmann::json, bool> cases[] = {
      {{{"account", 5}}, true},
      {nlohmann::json::object(), false},
      {{{"account", nullptr}}, false},
      {{{"account", " shop "}}, false},
  };
  for (const auto& [payload, argument_failure] : cases) {
    SCOPED_TRACE(payload.dump());
    auto reply = call("sync_erli_orders", payload);
    EXPECT_FALSE(reply.ok);
    if (!argument_failure) EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    else EXPECT_NE(reply.body, "i18n:err_server_no_session");
  }
}

}  // namespace
}  // namespace kx
