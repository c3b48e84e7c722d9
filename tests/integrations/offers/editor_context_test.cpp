// The editor context: Allegro's twelve members gathered one request after
// another (the parameters the only list whose failure fails the call), the
// category chosen from the argument and the documents, the InPost merchant
// selected category, Erli's empty object, and the "offers.edit" lines.
#include <gtest/gtest.h>

#include "integrations/allegro/offer_context.h"
#include "offer_choices_fixture.h"

namespace kx {
namespace {

using testing::OfferChoicesFixture;
namespace editor = offer_editor;

class OfferEditorContext : public OfferChoicesFixture {
 protected:
  Result<nlohmann::json> load(std::int64_t id, std::optional<std::string> category_id = std::nullopt,
                              std::optional<std::string> category_query = std::nullopt,
                              std::optional<std::string> category_parent_id = std::nullopt) {
    return editor::offer_editor_context_load(
        *database, services,
        editor::OfferEditorContextQuery{id, std::move(category_id), std::move(category_query),
                                        std::move(category_parent_id)});
  }
  std::vector<std::string> allegro_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : allegro.server().requests()) targets.push_back(request.target);
    return targets;
  }
  static std::vector<std::string> ids(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.at("id").get<std::string>());
    return out;
  }
  static constexpr const char* kLists[] = {
      "/sale/shipping-rates",
      "/after-sales-service-conditions/return-policies",
      "/after-sales-service-conditions/warranties",
      "/after-sales-service-conditions/implied-warranties",
      "/sale/size-tables",
      "/sale/size-tables-templates",
      "/sale/responsible-persons",
      "/sale/responsible-producers",
  };
};

TEST_F(OfferEditorContext, AnAllegroOfferGetsTwelveMembersInOneRequestAfterAnother) {
  auto context = load(kAllegroOffer);
  ASSERT_TRUE(context) << context.error().debug();
  std::vector<std::string> keys;
  for (const auto& [key, value] : context->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"categoryParameters", "categorySuggestions", "impliedWarranties",
                                            "marketplaces", "responsiblePersons", "responsibleProducers",
                                            "returnPolicies", "selectedCategory", "shippingRates", "sizeTableTemplates",
                                            "sizeTables", "warranties"}));
  EXPECT_EQ((*context)["selectedCategory"].dump(),
            R"({"id":"5-1-1","leaf":true,"name":"Kubki","path":"Dom i Ogród / Kuchnia / Kubki"})");
  ASSERT_EQ((*context)["categoryParameters"].size(), 2u);
  EXPECT_EQ((*context)["categoryParameters"][0]["name"], "Stan");  // as Allegro sent it
  EXPECT_EQ((*context)["shippingRates"].dump(),
            R"([{"id":"rate-standard","name":"Cennik standardowy"},{"id":"rate-gabaryt","name":"Gabaryty"}])");
  EXPECT_EQ((*context)["sizeTables"][0]["headers"].size(), 2u);  // unchanged objects
  EXPECT_EQ(ids((*context)["responsibleProducers"]), std::vector<std::string>{"producer-1"});
  EXPECT_EQ(ids((*context)["categorySuggestions"]), (std::vector<std::string>{"5", "2"}));
  ASSERT_EQ((*context)["marketplaces"].size(), 6u);
  EXPECT_EQ((*context)["marketplaces"][0].dump(), R"({"currency":"CZK","id":"allegro-cz","label":"Allegro Czechy"})");
  EXPECT_EQ((*context)["marketplaces"][2]["label"], "Allegro Węgry");
  EXPECT_EQ((*context)["marketplaces"][5].dump(),
            R"({"currency":"EUR","id":"allegro-business-sk","label":"Allegro Business Słowacja"})");

  std::vector<std::string> order = {"/sale/categories/5-1-1", "/sale/categories/5-1-1/parameters"};
  order.insert(order.end(), std::begin(kLists), std::end(kLists));
  order.push_back("/sale/categories");
  EXPECT_EQ(allegro_targets(), order);
  for (const auto& request : allegro.server().requests())
    EXPECT_EQ(request.header("Authorization"), "Bearer token-sklep") << request.target;
  EXPECT_EQ(logged("INFO", "offers.edit"),
            (std::vector<std::string>{
                "load_context start id=1 platform=allegro category_id= category_query= category_parent_id=",
                "load_context done id=1 platform=allegro"}));
}

TEST_F(OfferEditorContext, TheCategoryComesFromTheArgumentThenThePendingThenTheSourceThenTheStoredOne) {
  catalogue.put_category({"a/b", "Ukośnik", "5", nlohmann::json::array({{{"id", "p1"}}, {{"id", "p2"}}})});
  struct Case {
    const char* why;
    std::int64_t offer;
    std::optional<std::string> argument;
    std::optional<std::string> target;  // the selected category's request; none: neither is sent
  };
  const std::vector<Case> cases = {
      {"the source document", kAllegroOffer, std::nullopt, "/sale/categories/5-1-1"},
      {"the argument", kAllegroOffer, "2-1", "/sale/categories/2-1"},
      {"a blank argument is ignored", kAllegroOffer, " \t", "/sale/categories/5-1-1"},
      {"the pending document before the source and the stored one", kAllegroPendingEdit, std::nullopt,
       "/sale/categories/5-1-1"},
      {"the stored category", kAllegroStoredCategory, std::nullopt, "/sale/categories/2-1"},
      {"one path segment", kAllegroOffer, "a/b", "/sale/categories/a%2Fb"},
      {"none at all", kAllegroUncategorised, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    allegro.server().clear_requests();
    auto context = load(c.offer, c.argument);
    ASSERT_TRUE(context) << context.error().debug();
    const auto targets = allegro_targets();
    if (c.target) {
      ASSERT_GE(targets.size(), 2u);
      EXPECT_EQ(targets[0], *c.target);
      EXPECT_EQ(targets[1], *c.target + "/parameters");
      EXPECT_FALSE((*context)["selectedCategory"].is_null());
      EXPECT_EQ((*context)["categoryParameters"].size(), 2u);
    } else {
      EXPECT_TRUE((*context)["selectedCategory"].is_null());
      EXPECT_EQ((*context)["categoryParameters"].dump(), "[]");
      // Still the eight lists and the suggestions.
      EXPECT_EQ(targets.size(), 9u);
      EXPECT_EQ(targets.front(), "/sale/shipping-rates");
    }
  }
}

TEST_F(OfferEditorContext, OnlyTheParametersFailTheCall) {
  // The selected category unknown, its parameters found: null and the parameters.
  allegro.server().enqueue("GET", "/sale/categories/5-1-1", fakes::FakeReply::json(404, R"({"errors":[]})"));
  auto partial = load(kAllegroOffer);
  ASSERT_TRUE(partial) << partial.error().debug();
  EXPECT_TRUE((*partial)["selectedCategory"].is_null());
  EXPECT_EQ((*partial)["categoryParameters"].size(), 2u);

  // The parameters failing on every retry: the call fails, nothing after them is asked.
  allegro.server().clear_requests();
  dev_log_clear();
  for (int i = 0; i < 6; ++i)
    allegro.server().enqueue("GET", "/sale/categories/5-1-1/parameters",
                             fakes::FakeReply::json(500, R"({"errors":[{"message":"internal"}]})"));
  auto failed = load(kAllegroOffer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::MarketplaceUnavailable);
  EXPECT_EQ(failed.error().event, "allegro.offer.category_parameters.response");
  EXPECT_EQ(allegro.server().requests_to("GET", "/sale/categories/5-1-1/parameters").size(), 6u);
  EXPECT_TRUE(allegro.server().requests_to("GET", "/sale/shipping-rates").empty());
  EXPECT_EQ(logged("ERROR", "offers.edit"),
            std::vector<std::string>{"load_context failed id=1 platform=allegro "
                                     "event=allegro.offer.category_parameters.response "
                                     "key=err_marketplace_unavailable detail=internal"});
}

TEST_F(OfferEditorContext, AFailedChoiceListIsEmptyAndTheOthersFollow) {
  for (int i = 0; i < 6; ++i)
    allegro.server().enqueue("GET", "/sale/shipping-rates", fakes::FakeReply{500, {}, "oops", "text/plain"});
  allegro.server().enqueue("GET", "/after-sales-service-conditions/warranties",
                           fakes::FakeReply::json(200, R"({"warranties":[{"id":"w1","description":"Opis"},)"
                                                       R"({"id":"w2","name":5,"label":"Etykieta"},{"id":3,"name":"x"},)"
                                                       R"({"id":"w4"}]})"));
  allegro.server().enqueue("GET", "/sale/size-tables",
                           fakes::FakeReply::json(200, R"({"sizeTables":null,"tables":[{"id":"t1","x":[1]}]})"));
  allegro.server().enqueue("GET", "/sale/size-tables-templates", fakes::FakeReply::json(200, R"({"other":[1]})"));
  allegro.server().enqueue("GET", "/sale/responsible-persons", fakes::FakeReply::dropped());
  allegro.server().enqueue("GET", "/sale/categories", fakes::FakeReply::json(403, R"({"errors":[]})"));
  auto context = load(kAllegroOffer);
  ASSERT_TRUE(context) << context.error().debug();
  EXPECT_EQ((*context)["shippingRates"].dump(), "[]");
  EXPECT_EQ((*context)["warranties"].dump(),
            R"([{"id":"w1","name":"Opis"},{"id":"w2","name":"Etykieta"},{"id":"w4","name":"w4"}])");
  EXPECT_EQ((*context)["sizeTables"].dump(), R"([{"id":"t1","x":[1]}])");
  EXPECT_EQ((*context)["sizeTableTemplates"].dump(), "[]");
  EXPECT_EQ((*context)["responsiblePersons"].dump(), "[]");
  EXPECT_EQ((*context)["categorySuggestions"].dump(), "[]");
  EXPECT_EQ(ids((*context)["returnPolicies"]), (std::vector<std::string>{"return-14", "return-30"}));
  EXPECT_EQ(ids((*context)["responsibleProducers"]), std::vector<std::string>{"producer-1"});
}

TEST_F(OfferEditorContext, SuggestionsFollowTheQueryElseTheParent) {
  struct Case {
    std::optional<std::string> query;
    std::optional<std::string> parent;
    std::string target;
  };
  const std::vector<Case> cases = {
      {" tele ", "5", "/sale/matching-categories?name=tele"},
      {"  ", " 5-1 ", "/sale/categories?parent.id=5-1"},
      {std::nullopt, " ", "/sale/categories"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    allegro.server().clear_requests();
    auto context = load(kAllegroUncategorised, std::nullopt, c.query, c.parent);
    ASSERT_TRUE(context);
    EXPECT_EQ(allegro_targets().back(), c.target);
  }
}

TEST_F(OfferEditorContext, AllegroOffersMustBeLoadedAndHaveAnAccount) {
  struct Case {
    const char* why;
    std::int64_t offer;
    AppErrorKey key;
    std::string_view event;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"details never loaded", kAllegroNotLoaded, AppErrorKey::Offer, "offer.details.not_loaded",
       "marketplace offer details have not been loaded"},
      {"no account", kAllegroWithoutAccount, AppErrorKey::Offer, "allegro.offer.editor_context.account",
       "offer has no Allegro account"},
      {"a manual offer", kManualOffer, AppErrorKey::Integration, "commerce.adapter.missing",
       "no offer editor context adapter for platform manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto context = load(c.offer);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().key, c.key);
    EXPECT_EQ(context.error().event, c.event);
    EXPECT_EQ(context.error().detail, c.detail);
  }
  auto foreign = allegro::allegro_offer_editor_context(*database, services.allegro,
                                                       allegro::AllegroEditorContextQuery{kMerchantOffer});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().event, "allegro.offer.editor_context.platform");
  EXPECT_EQ(foreign.error().detail, "offer does not belong to Allegro");
  EXPECT_TRUE(allegro.server().requests().empty());
}

TEST_F(OfferEditorContext, ErliGetsAnEmptyObjectAndInpostItsSelectedCategory) {
  auto erli = load(kErliOffer, "5");
  ASSERT_TRUE(erli);
  EXPECT_EQ(erli->dump(), "{}");
  EXPECT_EQ(requests_sent(), 0u);

  struct Case {
    const char* why;
    std::optional<std::string> category;
    std::optional<fakes::FakeReply> reply;
    std::string selected;  // the member's JSON
    std::size_t requests;
  };
  const std::string path = "/inpsa/v1/categories/110";
  const std::vector<Case> cases = {
      {"the node wrapped in category", " 110 ", std::nullopt,
       R"({"children":[{"children":[],"id":"111","leaf":true,"name":"Kubki","path":""}],"id":"110","leaf":false,"name":"Kuchnia","path":""})",
       1},
      {"the node at the top", "110", fakes::FakeReply::json(200, R"({"id":"110","name":"Kuchnia"})"),
       R"({"children":[],"id":"110","leaf":false,"name":"Kuchnia","path":""})", 1},
      {"the node in data", "110", fakes::FakeReply::json(200, R"({"data":{"id":110,"name":"Kuchnia","leaf":true}})"),
       R"({"children":[],"id":"110","leaf":true,"name":"Kuchnia","path":""})", 1},
      {"no node anywhere", "110", fakes::FakeReply::json(200, R"({"data":[1]})"), "null", 1},
      {"unknown", "110", fakes::FakeReply::json(404, R"({"message":"nie ma"})"), "null", 1},
      {"no JSON", "110", fakes::FakeReply{200, {}, "<html/>", "text/html"}, "null", 1},
      {"blank: no request", "  ", std::nullopt, "null", 0},
      {"absent: no request", std::nullopt, std::nullopt, "null", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    merchant.server().clear_requests();
    if (c.reply) merchant.server().enqueue("GET", path, *c.reply);
    auto context = load(kMerchantOffer, c.category);
    ASSERT_TRUE(context) << context.error().debug();
    EXPECT_EQ(context->dump(), R"({"selectedCategory":)" + c.selected + "}");
    EXPECT_EQ(merchant.server().requests().size(), c.requests);
    if (c.requests) {
      const auto sent = merchant.server().requests().front();
      EXPECT_EQ(sent.target, path);  // no query
      EXPECT_EQ(sent.header("Accept-Language"), "pl");
    }
  }
  auto no_account = load(kMerchantWithoutAccount, "110");
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error().event, "inpost_merchant.offer.identity");
}

}  // namespace
}  // namespace kx
