// The return money commands through the router: their arguments, the
// platform dispatch (only Allegro cases reach Allegro) and a refund of an
// Allegro case against the stand-ins.

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_return_money_fake.h"
#include "integrations/offers/return_money_commands.h"
#include "lib/command_edge_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;

// Sends return money commands through the router and checks the reply together with what reached
// the fake Allegro server. SetUp signs in u-1 and stores three accepted cases: 1 from Allegro, 2
// entered as manual, 3 from Erli. The command context gets the same database and the fake's
// address, so it must be filled before a test makes its first call. One test covers calls that
// fail without a request, the other a refund and its repeat.
class ReturnMoneyCommandsTest : public kx::testing::CommandEdgeTest {
 protected:
  void SetUp() override {
    register_return_money_commands(router_);
    database_ = kx::testing::open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_NE(database_, nullptr);
    app_settings_set(*database_, "srv_user_id", "u-1");
    // The login 'sklep' is also the account_name of case 1, which ties the case to this row; the
    // refund test expects its token-a in the request header.
    kx::testing::exec(
        *database_,
        "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, expires_at) "
        "VALUES ('7', 'sklep', 'u-1', 'allegro', 'token-a', 'r', 99999999999);"
        "INSERT INTO customer_returns (id, owner, source_platform, account_name, external_return_id, "
        "external_order_id, customer_name, return_type, status, resolution, reason_code, requested_at, "
        "refund_status, refund_amount, currency, restock_policy, created_at, updated_at) VALUES "
        "(1, 'u-1', 'allegro', 'sklep', 'ret-1', 'form-1', 'Jan', 'COMPLAINT', 'ACCEPTED', 'REFUND', 'X', "
        "'2026-03-01', 'PENDING', 10.0, 'PLN', 'INSPECT', 't', 't'),"
        "(2, 'u-1', 'manual', NULL, NULL, NULL, 'Ewa', 'WITHDRAWAL', 'ACCEPTED', 'REFUND', 'X', '2026-03-01', "
        "'PENDING', 10.0, 'PLN', 'INSPECT', 't', 't'),"
        "(3, 'u-1', 'erli', 'shop', 'order:9', 'E9', 'Ola', 'WITHDRAWAL', 'ACCEPTED', 'REFUND', 'X', '2026-03-01', "
        "'PENDING', 10.0, 'PLN', 'INSPECT', 't', 't');"
        "INSERT INTO customer_return_items (return_id, order_item_id, name, quantity, item_condition, resolution) "
        "VALUES (1, 'offer-a', 'Kubek', 1, 'UNKNOWN', 'REFUND')");
    // The form's id is the external order id of case 1, and offer-a links the returned item to
    // line-a. The line costs 25.00, so the case's refund of 10.00 stays within it.
    allegro_.put_form(
        {{"id", "form-1"},
         {"payment", {{"id", "pay-1"}}},
         {"lineItems", {{{"id", "line-a"}, {"offer", {{"id", "offer-a"}}}, {"price", {{"amount", "25.00"}}}}}}},
        false);
    context_.database = database_;
    context_.settings.allegro_api_url = allegro_.base_url();
  }

  kx::testing::TempFolder folder_;
  std::shared_ptr<Database> database_;
  fakes::AllegroFake allegro_;
  // Built on the server of allegro_, so it has to be declared after it: members are initialised in
  // order of declaration.
  fakes::AllegroReturnMoneyFake money_{allegro_.server()};
};

TEST_F(ReturnMoneyCommandsTest, OnlyAllegroCasesReachAllegro) {
  struct Case {
    const char* command;
    Json payload;
    std::string reply;
  } cases[] = {
      {"reject_marketplace_return",
       {{"input", {{"id", 1}}}},
       "invalid args `input` for command `reject_marketplace_return`: missing field `code`"},
      {"reject_marketplace_return", {{"input", {{"id", 2}, {"code", "ITEM_FIXED"}}}}, "i18n:err_integration_operation"},
      {"execute_return_refund", {{"id", 2}}, "i18n:err_integration_operation"},
      {"execute_return_refund", {{"id", 3}}, "i18n:err_integration_operation"},
      {"claim_return_commission", {{"id", 3}}, "i18n:err_integration_operation"},
      {"refresh_return_commission", {{"id", 2}}, "i18n:err_integration_operation"},
      {"execute_return_refund", {{"id", 99}}, "i18n:err_return_operation"},
  };
  // Case 1 is an Allegro case, but without a code its arguments are refused. Id 99 has no case at
  // all and answers with the return error instead of the integration one, which tells a failed
  // lookup from a platform that is not served.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const CommandReply reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, c.reply);
  }
  // Checked after all the rows: none of them may send even a read of the order.
  EXPECT_TRUE(allegro_.server().requests().empty());
}

TEST_F(ReturnMoneyCommandsTest, AnAllegroRefundAndItsRepeatThroughTheRouter) {
  const CommandReply refund = call("execute_return_refund", {{"id", 1}});
  ASSERT_TRUE(refund.ok) << refund.body;
  // The body is a JSON text with its quotes, so it is parsed before the comparison.
  EXPECT_EQ(Json::parse(refund.body), "refund-1");
  const auto posted = allegro_.server().requests_to("POST", "/payments/refunds");
  // Stops the test here if the count is wrong, because posted[0] is read next.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header("Authorization"), "Bearer token-a");
  EXPECT_EQ(Json::parse(posted[0].body)["reason"], "COMPLAINT");
  // The amount is the case's 10.0 written with two decimals, not the line's price of 25.00.
  EXPECT_EQ(Json::parse(posted[0].body)["lineItems"][0]["value"]["amount"], "10.00");

  // Pending with its refund id: answered from the case.
  const CommandReply again = call("execute_return_refund", {{"id", 1}});
  EXPECT_EQ(again, refund);
  // Counts requests as well as refunds: a second POST that was answered with the first refund
  // would leave the refund count at 1 and show up only here.
  EXPECT_EQ(allegro_.server().requests_to("POST", "/payments/refunds").size(), 1u);
  EXPECT_EQ(money_.refunds().size(), 1u);
}

}  // namespace
}  // namespace kx::commerce
