// The Erli order command at the router's edge: the argument check and the
// reply without a database, before any request.

#include "integrations/erli/commands.h"

#include <gtest/gtest.h>

#include "lib/command_edge_fixture.h"

namespace kx {
namespace {

class ErliCommandsTest : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_erli_commands(router_); }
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
    if (!argument_failure)
      EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    else
      EXPECT_NE(reply.body, "i18n:err_server_no_session");
  }
}

}  // namespace
}  // namespace kx
