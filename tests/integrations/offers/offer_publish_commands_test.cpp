// `push_marketplace_offer` at the router's edge: the argument, the reply
// without a database, null for an offer with nothing to publish and the
// failure text of an unknown offer.
#include "integrations/offers/offer_publish_commands.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/offers/register/offers_fixture.h"
#include "lib/command_edge_fixture.h"

namespace kx {
namespace {

// Calls the publish command through the router, first without a database and then with one. SetUp
// only registers the command, so the first test sees the no-session reply, and the second opens
// the database and signs in an owner before it stores an offer.
class OfferPublishCommandsTest : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_offer_publish_commands(router_); }
  kx::testing::TempFolder folder;
};

TEST_F(OfferPublishCommandsTest, ArgumentIsCheckedFirstThenTheSession) {
  // Neither a missing id nor an id sent as text may reach the session check. Only the difference
  // from the session reply is asserted, not the wording.
  EXPECT_NE(call("push_marketplace_offer", nlohmann::json::object()).body, "i18n:err_server_no_session");
  EXPECT_NE(call("push_marketplace_offer", {{"id", "7"}}).body, "i18n:err_server_no_session");
  EXPECT_EQ(call("push_marketplace_offer", {{"id", 7}}), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(OfferPublishCommandsTest, ManualOfferRepliesNullAndAnUnknownOneFails) {
  context_.database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(context_.database, nullptr);
  app_settings_set(*context_.database, "srv_user_id", offers::testing::kOwner);
  std::int64_t id = 0;
  {
    // The block ends the lock before the command is called, since the command works on the same
    // database.
    auto locked = context_.database->lock();
    id = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, offers::testing::manual_model(),
                                 offers::testing::march_first())
             .value();
  }
  EXPECT_EQ(call("push_marketplace_offer", {{"id", id}}), CommandReply::success("null"));
  // The fresh register holds just the one offer saved above, so an id 100 higher names no row.
  EXPECT_EQ(call("push_marketplace_offer", {{"id", id + 100}}), CommandReply::failure("i18n:err_offer_operation"));
}

}  // namespace
}  // namespace kx
