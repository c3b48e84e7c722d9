// The offer editor's commands at the router's edge (arguments first, then
// the session) and through the router on a register with a connected
// InPost organisation: draft, details, save, details again.

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "integrations/offers/offer_details_commands.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/offer_save_commands.h"
#include "lib/command_edge_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;

// Commands are called by name with a JSON payload, as a client would, and answered by the router.
// The first test runs without a database in the context, so a call with good arguments ends at the
// missing session; the second adds a database with a signed-in owner and goes through a whole
// edit.
class OfferEditorCommandsTest : public kx::testing::CommandEdgeTest {
 protected:
  // The router can answer only the commands registered on it, so the three groups are added before
  // each test.
  void SetUp() override {
    register_offer_draft_commands(router_);
    register_offer_details_commands(router_);
    register_offer_save_commands(router_);
  }
};

TEST_F(OfferEditorCommandsTest, ArgumentsAreCheckedBeforeTheSession) {
  struct Case {
    const char* command;
    Json payload;
    std::string reply;  // empty: the reply of a missing session
  };
  // With no session present, the reply shows how far a call got. A missing input or field is named
  // in the reply, so the arguments were checked first. An unknown field such as x does no harm,
  // and an array passes as editablePayload, since at this point any JSON value will do.
  const Case cases[] = {
      {"create_marketplace_offer_draft", Json::object(),
       "invalid args `input` for command `create_marketplace_offer_draft`: command create_marketplace_offer_draft "
       "missing "
       "required key input"},
      {"create_marketplace_offer_draft",
       {{"input", {{"platform", "allegro"}}}},
       "invalid args `input` for command `create_marketplace_offer_draft`: missing field `accountName`"},
      {"create_marketplace_offer_draft", {{"input", {{"platform", "allegro"}, {"accountName", "a"}, {"x", 1}}}}, ""},
      {"get_marketplace_offer_details", {{"id", "7"}}, ""},
      {"get_marketplace_offer_details", {{"id", 7}}, ""},
      {"save_marketplace_offer_details",
       {{"input", {{"id", 1}, {"expectedRevision", 1}}}},
       "invalid args `input` for command `save_marketplace_offer_details`: missing field `editablePayload`"},
      {"save_marketplace_offer_details",
       {{"input", {{"id", 1}, {"editablePayload", Json::object()}}}},
       "invalid args `input` for command `save_marketplace_offer_details`: missing field `expectedRevision`"},
      {"save_marketplace_offer_details",
       {{"input", {{"id", 1}, {"expectedRevision", 1}, {"editablePayload", Json::array()}}}},
       ""},
  };
  for (const auto& c : cases) {
    // Several cases call the same command, so the payload identifies the one that failed.
    SCOPED_TRACE(c.payload.dump());
    const CommandReply reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    if (c.reply.empty()) {
      // The id given as the text "7" is the exception to the empty reply: it must be refused for
      // its type, so any text will do except that of the missing session. The key is tested with
      // contains first, because reading an absent key of a const Json is undefined.
      if (c.payload.contains("id") && c.payload["id"].is_string())
        EXPECT_NE(reply.body, "i18n:err_server_no_session");
      else
        EXPECT_EQ(reply.body, "i18n:err_server_no_session");
    } else {
      EXPECT_EQ(reply.body, c.reply);
    }
  }
}

TEST_F(OfferEditorCommandsTest, DraftDetailsSaveThroughTheRouter) {
  kx::testing::TempFolder folder;
  auto database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  // The owner whose session the commands run under; the integration inserted next belongs to the
  // same one.
  app_settings_set(*database, "srv_user_id", "owner-a");
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
                    "expires_at) VALUES ('im-1', 'org-1', 'owner-a', 'inpost_merchant', 'a', 'r', 99999999999)");
  // From here on the commands find a database and a session in the context.
  context_.database = database;

  // Only org-1 is connected, so a draft for org-2 is refused, and the reply holds the general key
  // without the account.
  const CommandReply unknown =
      call("create_marketplace_offer_draft", {{"input", {{"platform", "inpost_merchant"}, {"accountName", "org-2"}}}});
  EXPECT_EQ(unknown, CommandReply::failure("i18n:err_integration_operation"));

  const CommandReply created =
      call("create_marketplace_offer_draft", {{"input", {{"platform", "inpost_merchant"}, {"accountName", "org-1"}}}});
  ASSERT_TRUE(created.ok) << created.body;
  const Json details = Json::parse(created.body);
  const std::int64_t id = details["offer"]["id"].get<std::int64_t>();
  // The whole reply is compared: creating a draft answers exactly what a details load of the new
  // offer answers.
  EXPECT_EQ(call("get_marketplace_offer_details", {{"id", id}}), created);

  // One member changes and the rest is sent back as received, so the comparison after the reload
  // also shows that nothing else was lost.
  Json edited = details["editablePayload"];
  edited["product"]["name"] = "Kubek";
  // A new draft stands at revision 1. The reply is a bare null, so the editor has to load the
  // details again to see the new revision.
  EXPECT_EQ(call("save_marketplace_offer_details",
                 {{"input", {{"id", id}, {"expectedRevision", 1}, {"editablePayload", edited}}}}),
            CommandReply::success("null"));
  const CommandReply reloaded = call("get_marketplace_offer_details", {{"id", id}});
  ASSERT_TRUE(reloaded.ok) << reloaded.body;
  const Json after = Json::parse(reloaded.body);
  // The edit shows up only in the document to edit; the source document is still the one the draft
  // was created with.
  EXPECT_EQ(after["editablePayload"], edited);
  EXPECT_EQ(after["sourcePayload"], details["sourcePayload"]);
  EXPECT_EQ(after["offer"]["revision"], 2);
  EXPECT_EQ(after["offer"]["title"], "Kubek");

  // The same save once more: the stored revision is now 2, so 1 is refused, with the offer's key
  // and not the integration's.
  EXPECT_EQ(call("save_marketplace_offer_details",
                 {{"input", {{"id", id}, {"expectedRevision", 1}, {"editablePayload", edited}}}}),
            CommandReply::failure("i18n:err_offer_operation"));
  // A manual offer of the same owner at revision 1. The owner and the revision both match, which
  // leaves the missing platform adapter as the reason for the two refusals below.
  kx::testing::exec(*database,
                    "INSERT INTO offers (owner, source_platform, title, sku, status, sync_status, "
                    "price_amount, currency, available_quantity, tax_rate, condition_code, revision, "
                    "created_at, updated_at) VALUES ('owner-a', 'manual', 't', 's', 'DRAFT', 'LOCAL_ONLY', "
                    "0, 'PLN', 0, '23', 'NEW', 1, 'x', 'x')");
  // The row was inserted by plain SQL and has the highest id, being the newest.
  const std::int64_t manual = kx::testing::query_i64(*database, "SELECT MAX(id) FROM offers");
  EXPECT_EQ(call("save_marketplace_offer_details",
                 {{"input", {{"id", manual}, {"expectedRevision", 1}, {"editablePayload", edited}}}}),
            CommandReply::failure("i18n:err_integration_operation"));
  EXPECT_EQ(call("get_marketplace_offer_details", {{"id", manual}}),
            CommandReply::failure("i18n:err_integration_operation"));
}

}  // namespace
}  // namespace kx::commerce
