// The shipping commands are routed, and each answers a bad argument with
// the argument reader's message before it touches anything.

#include "integrations/allegro/shipping_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "db/temp_database.h"
#include "integrations/allegro/commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/runtime.h"

namespace kx {
namespace {

// Drives the commands through a real router with a migrated temporary database and a runtime, so a
// test sees the same reply a caller would. SetUp fills the context and registers the commands, and
// call() turns the reply callback into a plain return value.
class ShippingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.database = kx::testing::open_migrated(folder_.path() / "dorvantel.db");
    context_.runtime = &runtime_;
    register_allegro_commands(router_);
  }
  // The reply may arrive on another thread, so the callback fulfils a promise and this thread
  // waits on its future.
  CommandReply call(std::string name, nlohmann::json payload) {
    std::promise<CommandReply> reply;
    auto arrived = reply.get_future();
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([&](CommandReply r) { reply.set_value(std::move(r)); }));
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return CommandReply::failure("<none>");
    return arrived.get();
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlasts the context
  // that holds the database opened inside it. The router comes last because its initialiser needs
  // the context.
  kx::testing::TempFolder folder_;
  AppContext context_;
  Runtime runtime_{2, 1};
  Router router_{context_};
};

TEST_F(ShippingCommands, EachCommandAnswersABadArgumentWithTheReadersMessage) {
  // A null reply means the exact wording is not pinned, and only the prefix and the command name
  // are checked.
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* reply;
  };
  const std::vector<Case> cases = {
      {"get_delivery_services",
       {{"login", 5}},
       "invalid args `login` for command `get_delivery_services`: invalid type: integer `5`, expected a string"},
      {"get_delivery_proposal",
       {{"login", "sklep"}},
       "invalid args `orderId` for command `get_delivery_proposal`: command get_delivery_proposal missing required "
       "key orderId"},
      {"create_shipment",
       {{"login", "sklep"}, {"orderId", "f"}, {"orderDbId", "1"}, {"input", {}}},
       "invalid args `orderDbId` for command `create_shipment`: invalid type: string \"1\", expected i64"},
      {"create_shipments_for_orders",
       {{"login", "sklep"}, {"orders", {{{"orderId", "f"}}}}},
       "invalid args `orders` for command `create_shipments_for_orders`: missing field `orderDbId`"},
      {"get_label", {{"login", "sklep"}, {"shipmentIds", {"a", 1}}, {"fileName", "x"}}, nullptr},
      {"get_shipment_protocol", {{"login", "sklep"}, {"shipmentIds", "a"}}, nullptr},
      {"get_shipments_info", {{"login", "sklep"}}, nullptr},
      {"sync_shipment_details", {{"limit", -1}}, nullptr},
      {"cancel_shipment", {{"login", "sklep"}, {"shipmentId", "s"}, {"orderId", "f"}}, nullptr},
      {"mark_order_sent", {{"login", "sklep"}, {"orderId", 1}, {"orderDbId", 1}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Checked before dispatching, so a command that was not registered is told apart from one that
    // gave the wrong message.
    ASSERT_TRUE(router_.has(c.command));
    auto reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    if (c.reply) {
      EXPECT_EQ(reply.body, c.reply);
    } else {
      EXPECT_TRUE(reply.body.starts_with("invalid args `")) << reply.body;
      // The name must be the one dispatched: for get_label the body has to contain "for command
      // `get_label`: ", which catches a handler that reports under another command's name.
      EXPECT_NE(reply.body.find(std::string("for command `") + c.command + "`: "), std::string::npos) << reply.body;
    }
  }
  // Arguments read, nobody signed in: the session's failure, nothing sent.
  EXPECT_EQ(call("sync_shipment_details", nlohmann::json::object()),
            CommandReply::failure("i18n:err_server_no_session"));
}

}  // namespace
}  // namespace kx
