// The two merchant commands at the router's edge: argument checks and the
// reply without a database, before any request.

#include "integrations/inpost_merchant/commands.h"

#include <gtest/gtest.h>

#include "lib/command_edge_fixture.h"

namespace kx {
namespace {

class MerchantCommandsTest : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_inpost_merchant_commands(router_); }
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
       {{"request", {{"account", "org-1"}, {"orderId", "1"}, {"orderDbId", 7}}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    // Without a database (no set-up) the commands answer as without a session.
    if (!c.argument_failure)
      EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    else
      EXPECT_NE(reply.body, "i18n:err_server_no_session");
  }
}

}  // namespace
}  // namespace kx
