// The two merchant commands at the router's edge: argument checks and the
// reply without a database, before any request.

#include "integrations/inpost_merchant/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "lib/app_context.h"
#include "lib/router.h"
#include "support/runtime.h"

namespace kx {
namespace {

class MerchantCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.runtime = &runtime_;
    register_inpost_merchant_commands(router_);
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

TEST_F(MerchantCommandsTest, ArgumentsAreCheckedFirstThenTheSession) {
  struct Case {
    const char* command;
    nlohmann::json payload;
    bool argument_failure;
  };
  const Case cases[] = {
      {"sync_inpost_merchant_orders", {{"account", 5}}, true},
      {"sync_inpost_merchant_orders", nlohmann::json::object(), false},
      {"create_inpost_merchant_shipment", nlohmann::json::object(), true},
      {"create_inpost_merchant_shipment", {{"request", {{"account", "org-1"}, {"orderId", "1"}}}}, true},
      {"create_inpost_merchant_shipment",
       {{"request", {{"account", "org-1"}, {"orderId", "1"}, {"orderDbId", 7}}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    // Without a database (no set-up) the commands answer as without a session.
    if (!c.argument_failure) EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    else EXPECT_NE(reply.body, "i18n:err_server_no_session");
  }
}

}  // namespace
}  // namespace kx
