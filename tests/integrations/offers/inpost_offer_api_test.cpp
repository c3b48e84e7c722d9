// The merchant platform's offer API is one base for every offer call: an
// offer that the command's publisher creates is the offer the editor opens,
// both reached under "/inpsa" of the merchant host the settings name.
#include <gtest/gtest.h>

#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/offers/offer_editor_services.h"
#include "integrations/offers/offer_publish_commands.h"
#include "integrations/offers/publish_fixture.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"

namespace kx {
namespace {

using nlohmann::json;

constexpr const char* kOrg = "org-1";

class InpostOfferApi : public offers::testing::PublishFixture {
 protected:
  fakes::InpostMerchantFake merchant;
  fakes::InpostPublishFake publish{merchant, "/inpsa"};
};

TEST_F(InpostOfferApi, AnOfferPublishedThroughTheCommandsServicesOpensInTheEditor) {
  publish.serve_organization(kOrg);
  publish.serve_listing(kOrg);
  AppContext context;
  // The trailing slash is deliberate: joined carelessly it would give "//inpsa", which the path
  // check at the end rejects.
  context.settings.inpost_merchant_api_url = merchant.base_url() + "/";
  context.clock_source = &clock;
  context.database = database;
  const AccountServer server{"http://127.0.0.1:9", *database};
  auto token = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };

  inpost_merchant::OfferPublishServices publisher = offer_publish_inpost_services(context, server);
  // Only the token is replaced. The API base stays as the command's own service builder derived
  // it, since that is what is being tested.
  publisher.token_source = token;
  const std::int64_t id = put({"inpost_merchant", kOrg, std::nullopt, offers::OfferStatus::Active, "PENDING",
                               json{{"externalId", "KUB-1"},
                                    {"product", {{"name", "Kubek"}}},
                                    {"stock", {{"quantity", 5}, {"unit", "UNIT"}}},
                                    {"price", {{"grossPrice", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
                                    {"status", "PUBLISHED"}},
                               std::nullopt});
  auto pushed = inpost_merchant::inpost_merchant_offer_publish(*database, publisher, id);
  ASSERT_TRUE(pushed) << pushed.error().debug();
  // Makes sure a create really went out before the requests are examined.
  ASSERT_EQ(publish.offers_created(), 1u);

  commerce::OfferEditorServices editor = commerce::offer_editor_services(context, server);
  // The same replacement as for the publisher, with the base again left untouched.
  editor.inpost_merchant.token_source = token;
  auto opened = inpost_merchant::inpost_merchant_offer_load_details(*database, editor.inpost_merchant, id);
  ASSERT_TRUE(opened) << opened.error().debug();
  // Looks at every request of both halves, the create as well as the editor's load, so a single
  // call built on another base fails and is printed with its method and path.
  for (const auto& request : merchant.server().requests())
    EXPECT_TRUE(request.path.starts_with("/inpsa/v1/organizations/")) << request.method << " " << request.path;
}

}  // namespace
}  // namespace kx
