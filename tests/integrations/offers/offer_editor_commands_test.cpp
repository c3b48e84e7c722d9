// The editor's three commands at the router's edge: arguments first, then
// the session, then the platform; the Erli and manual answers need no
// marketplace, so they run end to end here.
#include "integrations/offers/offer_editor_commands.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "integrations/offers/offer_editor_steps.h"
#include "lib/command_edge_fixture.h"
#include "server/account/account_request.h"

namespace kx {
namespace {

// Sends the three offer editor commands through the router and compares their replies. SetUp only
// registers the commands and opens no database, so a test that needs a signed-in owner and stored
// offers must call open_register() first; the argument test leaves it out on purpose to see the
// no-session reply. The last test passes the router by: it fills the context's settings, builds
// the services from them and compares the addresses that come out.
class OfferEditorCommands : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_offer_editor_commands(router_); }
  // The setting `srv_user_id` and the owner of both rows carry the same id, so the offers belong
  // to the signed-in user. The ids are written out because the tests name them: 3 is the Erli
  // offer with an account and an external id, 4 the manual draft where account, external id and
  // source payload are null.
  void open_register() {
    context_.database = kx::testing::open_migrated(folder_.path() / "dorvantel.db");
    app_settings_set(*context_.database, "srv_user_id", "owner-a");
    kx::testing::exec(
        *context_.database,
        "INSERT INTO offers (id, owner, source_platform, account_name, external_offer_id, title, sku, status, "
        "price_amount, currency, available_quantity, tax_rate, condition_code, source_payload_json, created_at, "
        "updated_at) VALUES "
        "(3, 'owner-a', 'erli', 'shop', 'e-3', 'Kubek', 'K', 'ACTIVE', 9.5, 'PLN', 1, '23', 'NEW', '{}', "
        "'2026-03-01T10:00:00+00:00', '2026-03-01T10:00:00+00:00'), "
        "(4, 'owner-a', 'manual', NULL, NULL, 'Kubek', 'K', 'DRAFT', 9.5, 'PLN', 1, '23', 'NEW', NULL, "
        "'2026-03-01T10:00:00+00:00', '2026-03-01T10:00:00+00:00')");
  }
  // The type is a parameter so that a test can vary it alone and tie a changed reply to the
  // content type, with the same bytes and file name.
  static nlohmann::json image(std::int64_t id, const char* type = "image/png") {
    return {{"input", {{"id", id}, {"fileName", "a.png"}, {"contentType", type}, {"bytes", {137, 80, 78, 71}}}}};
  }
  kx::testing::TempFolder folder_;
};

TEST_F(OfferEditorCommands, ArgumentsAreReadBeforeAnythingElse) {
  struct Case {
    const char* command;
    nlohmann::json payload;
    const char* reply;
  };
  // A null reply means that only the start of the message is checked. The value 256 in the second
  // case is one more than a byte can hold, so the list has the right shape but a wrong element.
  const Case cases[] = {
      {"upload_marketplace_offer_image",
       {{"input", {{"id", 1}, {"fileName", "a.png"}, {"contentType", "image/png"}}}},
       "invalid args `input` for command `upload_marketplace_offer_image`: missing field `bytes`"},
      {"upload_marketplace_offer_image",
       {{"input", {{"id", 1}, {"fileName", "a.png"}, {"contentType", "image/png"}, {"bytes", {256}}}}},
       nullptr},
      {"get_marketplace_offer_categories", {{"parentId", "5"}}, nullptr},
      {"get_marketplace_offer_categories", {{"id", 1}, {"query", 5}}, nullptr},
      {"get_marketplace_offer_editor_context", {{"id", "1"}}, nullptr},
      {"get_marketplace_offer_editor_context", {{"id", 1}, {"categoryParentId", true}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto reply = call(c.command, c.payload);
    EXPECT_FALSE(reply.ok);
    if (c.reply) {
      EXPECT_EQ(reply.body, c.reply);
    } else {
      EXPECT_TRUE(reply.body.starts_with("invalid args `")) << reply.body;
    }
  }
  // Arguments read, no register open: as without a session.
  EXPECT_EQ(call("get_marketplace_offer_categories", {{"id", 1}}).body, "i18n:err_server_no_session");
  EXPECT_EQ(call("get_marketplace_offer_editor_context", {{"id", 1}}).body, "i18n:err_server_no_session");
  EXPECT_EQ(call("upload_marketplace_offer_image", image(1)).body, "i18n:err_server_no_session");
}

TEST_F(OfferEditorCommands, RepliesForPlatformsWithoutTheStepAndForABadFile) {
  open_register();
  // An explicit null for `parentId` is accepted. Erli answers with an empty list here and an empty
  // object below, both successes, while the manual offer 4 fails for the same two commands.
  EXPECT_EQ(call("get_marketplace_offer_categories", {{"id", 3}, {"parentId", nullptr}}), CommandReply::success("[]"));
  EXPECT_EQ(call("get_marketplace_offer_editor_context", {{"id", 3}}), CommandReply::success("{}"));
  EXPECT_EQ(call("get_marketplace_offer_categories", {{"id", 4}}).body, "i18n:err_integration_operation");
  EXPECT_EQ(call("get_marketplace_offer_editor_context", {{"id", 4}}).body, "i18n:err_integration_operation");
  EXPECT_EQ(call("upload_marketplace_offer_image", image(3)).body, "i18n:err_integration_operation");
  // Same offer as the line above, only the type differs: the validation reply shows that the type
  // is judged before the platform's lack of an upload.
  EXPECT_EQ(call("upload_marketplace_offer_image", image(3, "image/bmp")).body, "i18n:err_marketplace_validation");
  // No row has id 77, and a missing offer gets a different key from an offer whose platform cannot
  // do the step.
  EXPECT_EQ(call("get_marketplace_offer_categories", {{"id", 77}}).body, "i18n:err_offer_operation");
}

TEST_F(OfferEditorCommands, TheServicesAddressTheConfiguredHosts) {
  open_register();
  context_.settings.allegro_api_url = "https://api.allegro.example";
  context_.settings.allegro_upload_url = "https://upload.allegro.example";
  context_.settings.inpost_merchant_api_url = "https://merchant.example/";
  const AccountServer server{"http://127.0.0.1:1", *context_.database};
  const auto services = commerce::offer_editor_services(context_, server);
  EXPECT_EQ(services.allegro.api_base, "https://api.allegro.example");
  EXPECT_EQ(services.allegro.upload_base, "https://upload.allegro.example");
  // The offer API lives under "/inpsa" of the merchant host; orders and shipping use the host alone.
  EXPECT_EQ(services.inpost_merchant.offer_api_base, "https://merchant.example/inpsa");
}

}  // namespace
}  // namespace kx
