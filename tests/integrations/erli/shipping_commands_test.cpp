// The Erli shipping commands at the router's edge: each argument checked
// before any work (the shell's invalid-argument reply naming it), then the
// reply without a database.

#include "integrations/erli/shipping_commands.h"

#include <gtest/gtest.h>

#include "lib/command_edge_fixture.h"

namespace kx {
namespace {

// Sends a table of payloads through the router and tells the outcomes apart by the reply's body.
// `SetUp` does nothing but register the handlers, so even complete arguments end in a failed
// reply, and `ok` alone can't show whether an argument was refused.
class ErliShippingCommands : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_erli_shipping_commands(router_); }
};

TEST_F(ErliShippingCommands, ArgumentsFirstThenTheSession) {
  const nlohmann::json parcel = nlohmann::json::parse(
      R"({"account":"shop","orderId":"E-1","orderDbId":7,"shippingTypeId":"t","lengthCm":30,"widthCm":20,
          "heightCm":10,"weightKg":1.5})");
  const nlohmann::json shipped = {
      {"account", "shop"}, {"orderId", "E-1"}, {"orderDbId", 7}, {"vendor", "DPD"}, {"trackingNumber", ""}};
  // Takes the object by value, so the erase works on a copy and the shared payloads stay whole for
  // the other rows.
  auto without = [](nlohmann::json value, const char* key) {
    value.erase(key);
    return value;
  };
  // An empty `trackingNumber` passes while an absent one is refused. The last row also lacks
  // `trackingNumber`, yet the reply names `orderDbId`, so that one is checked earlier.
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* refused_argument;  // null: the arguments pass
  } cases[] = {
      {"create_erli_parcel", {{"request", parcel}}, nullptr},
      {"create_erli_parcel", nlohmann::json::object(), "request"},
      {"create_erli_parcel", {{"request", without(parcel, "weightKg")}}, "request"},
      {"get_erli_posting_points", {{"account", "shop"}}, nullptr},
      {"get_erli_posting_points", {{"account", 5}}, "account"},
      {"erli_mark_shipped", shipped, nullptr},
      {"erli_mark_shipped", without(shipped, "trackingNumber"), "trackingNumber"},
      {"erli_mark_shipped", {{"account", "shop"}, {"orderId", "E-1"}, {"orderDbId", "7"}}, "orderDbId"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload.dump());
    auto reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    if (!c.refused_argument) {
      EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    } else {
      // A gap inside the parcel is reported under the outer name `request`. Matching a substring
      // leaves the rest of the message free.
      EXPECT_NE(reply.body.find(std::string("invalid args `") + c.refused_argument + "` for command `" + c.command),
                std::string::npos)
          << reply.body;
    }
  }
}

}  // namespace
}  // namespace kx
