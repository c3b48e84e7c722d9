// Offer categories: Allegro's tree level by level and its matches by name,
// the InPost merchant tree depth by depth, Erli's empty list, the entries
// built from what the marketplaces send, and the "offers.edit" lines.
#include <gtest/gtest.h>

#include "integrations/allegro/offer_categories.h"
#include "integrations/inpost_merchant/offer_categories.h"
#include "offer_choices_fixture.h"

namespace kx {
namespace {

using testing::OfferChoicesFixture;
namespace editor = offer_editor;

// Calls go through the editor's entry point, which picks the adapter by the offer's platform, so
// each test chooses a marketplace by the offer id it passes. The fakes record their requests, and
// the tests check those as closely as the entries returned.
class OfferCategories : public OfferChoicesFixture {
 protected:
  // Parent and query are handed on exactly as given. Trimming and treating a blank as absent are
  // left to the code under test.
  Result<std::vector<nlohmann::json>> load(std::int64_t id, std::optional<std::string> parent = std::nullopt,
                                           std::optional<std::string> query = std::nullopt) {
    return editor::offer_categories_load(*database, services,
                                         editor::OfferCategoriesQuery{id, std::move(parent), std::move(query)});
  }
  // Throws when an entry has no id or one that is not text, so comparing ids also checks that the
  // id is a string.
  static std::vector<std::string> ids(const std::vector<nlohmann::json>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.at("id").get<std::string>());
    return out;
  }
  // Targets include the query string and keep the order of arrival. Comparing the whole list
  // therefore also proves that no extra request was made.
  std::vector<std::string> allegro_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : allegro.server().requests()) targets.push_back(request.target);
    return targets;
  }
  // The merchant tree is asked once per depth, so the length of this list tells how many depths
  // were tried.
  std::vector<std::string> merchant_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : merchant.server().requests()) targets.push_back(request.target);
    return targets;
  }
};

// An entry needs an id and a name that are both text; without either there is no entry. Path and
// leaf are optional, and a wrong type there only gives an empty path or false.
TEST_F(OfferCategories, AllegroEntriesAreBuiltFromWhatAllegroSends) {
  struct Case {
    const char* why;
    nlohmann::json value;
    nlohmann::json entry;  // null: no entry
  };
  // In the second case the path holds A, an object without a name, a bare text and C. The two in
  // the middle are passed over, giving "A / C" with no empty step between them.
  const std::vector<Case> cases = {
      {"whole",
       {{"id", "7"}, {"name", "Kubki"}, {"leaf", true}, {"path", {{{"name", "Dom"}}, {{"name", "Kubki"}}}}},
       {{"id", "7"}, {"name", "Kubki"}, {"path", "Dom / Kubki"}, {"leaf", true}}},
      {"a path step without a name is skipped",
       {{"id", "7"}, {"name", "K"}, {"path", {{{"name", "A"}}, {{"id", "x"}}, "text", {{"name", "C"}}}}},
       {{"id", "7"}, {"name", "K"}, {"path", "A / C"}, {"leaf", false}}},
      {"no path, leaf not a boolean",
       {{"id", "7"}, {"name", "K"}, {"leaf", "true"}},
       {{"id", "7"}, {"name", "K"}, {"path", ""}, {"leaf", false}}},
      {"path not an array",
       {{"id", "7"}, {"name", "K"}, {"path", "A / B"}},
       {{"id", "7"}, {"name", "K"}, {"path", ""}, {"leaf", false}}},
      {"numeric id", {{"id", 7}, {"name", "K"}}, nullptr},
      {"no name", {{"id", "7"}}, nullptr},
      {"name not a text", {{"id", "7"}, {"name", nullptr}}, nullptr},
      {"not an object", nlohmann::json::array({"7", "K"}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto entry = allegro::allegro_category_entry(c.value);
    if (c.entry.is_null()) {
      EXPECT_FALSE(entry) << entry->dump();
    } else {
      ASSERT_TRUE(entry);
      // The library sorts object keys, so the order in which a case lists them does not matter.
      // Comparing the text also catches a value of the wrong type, such as "true" for true.
      EXPECT_EQ(entry->dump(), c.entry.dump());
    }
  }
  // In input order, those that give none left out.
  auto entries = allegro::allegro_category_entries(
      {{{"id", "1"}, {"name", "A"}}, {{"id", 2}, {"name", "B"}}, {{"id", "3"}, {"name", "C"}}});
  EXPECT_EQ(ids(entries), (std::vector<std::string>{"1", "3"}));
}

TEST_F(OfferCategories, AllegroIsBrowsedLevelByLevelAndSearchedByName) {
  struct Case {
    const char* why;
    std::optional<std::string> parent;
    std::optional<std::string> query;
    std::string target;
    std::vector<std::string> ids;
  };
  // Both values are trimmed first, and one that is blank after that counts as absent. A query then
  // decides the address: with parent 2 and query kub, only the name search is asked and the parent
  // is dropped. A search without matches is a success with an empty list.
  const std::vector<Case> cases = {
      {"the top level", std::nullopt, std::nullopt, "/sale/categories", {"5", "2"}},
      {"a blank parent is the top level", " \t", std::nullopt, "/sale/categories", {"5", "2"}},
      {"children, the parent trimmed", " 5-1 ", std::nullopt, "/sale/categories?parent.id=5-1", {"5-1-1", "5-1-2"}},
      {"a blank query is no query", "2", "   ", "/sale/categories?parent.id=2", {"2-1", "2-2"}},
      {"a query wins over the parent", "2", " kub ", "/sale/matching-categories?name=kub", {"5-1-1"}},
      {"the phrase is encoded", std::nullopt, "GSM ak", "/sale/matching-categories?name=GSM%20ak", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    allegro.server().clear_requests();
    auto entries = load(kAllegroOffer, c.parent, c.query);
    ASSERT_TRUE(entries) << entries.error().debug();
    EXPECT_EQ(ids(*entries), c.ids);
    // One request per call, and for a blank parent no empty parent.id parameter.
    EXPECT_EQ(allegro_targets(), std::vector<std::string>{c.target});
  }
  auto children = load(kAllegroOffer, "5-1");
  ASSERT_TRUE(children);
  // The path runs from the root down to the category itself, so its last step repeats the name.
  EXPECT_EQ(children->front().dump(),
            R"({"id":"5-1-1","leaf":true,"name":"Kubki","path":"Dom i Ogród / Kuchnia / Kubki"})");
  // The headers of the last request, the one for the children of 5-1. A GET has no body, hence no
  // Content-Type.
  const auto sent = allegro.server().requests().back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer token-sklep");
  EXPECT_EQ(sent.header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(sent.header("User-Agent"), "kartonix-test");
  EXPECT_FALSE(sent.header("Content-Type"));
}

TEST_F(OfferCategories, AllegroListsAreTakenOnlyFromTheirMembers) {
  struct Case {
    const char* why;
    std::optional<std::string> query;
    std::string body;
    std::vector<std::string> ids;
  };
  // For a search, the presence of matchingCategories settles which list is read, not its content:
  // a null there gives no entries although categories holds one. A list or reply of the wrong
  // shape is an empty result, not an error.
  const std::vector<Case> cases = {
      {"matches under categories", "x", R"({"categories":[{"id":"9","name":"N"}]})", {"9"}},
      {"a present matchingCategories decides, even when null",
       "x",
       R"({"matchingCategories":null,"categories":[{"id":"9","name":"N"}]})",
       {}},
      {"matches before categories",
       "x",
       R"({"matchingCategories":[{"id":"8","name":"M"}],"categories":[{"id":"9","name":"N"}]})",
       {"8"}},
      {"children not an array", std::nullopt, R"({"categories":{"id":"9","name":"N"}})", {}},
      {"a reply that is no object", std::nullopt, R"([{"id":"9","name":"N"}])", {}},
      {"entries left out, the others in order",
       std::nullopt,
       R"({"categories":[{"id":"1","name":"A"},{"id":2,"name":"B"},{"id":"3"},{"id":"4","name":"D"}]})",
       {"1", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The queued reply must be set for the address the call will ask, and that depends on whether
    // the case has a query.
    allegro.server().enqueue("GET", c.query ? "/sale/matching-categories" : "/sale/categories",
                             fakes::FakeReply::json(200, c.body));
    auto entries = load(kAllegroOffer, std::nullopt, c.query);
    ASSERT_TRUE(entries) << entries.error().debug();
    EXPECT_EQ(ids(*entries), c.ids);
  }
}

TEST_F(OfferCategories, BadAllegroRepliesAndOffersFailTheCall) {
  struct Case {
    const char* why;
    std::int64_t offer;
    std::optional<std::string> query;
    std::optional<fakes::FakeReply> reply;
    AppErrorKey key;
    std::string_view event;
    std::string detail;
  };
  // The body is parsed before the status is looked at, so an HTML page with 500 fails as a bad
  // body. With valid JSON the status decides the key, 404 for validation and 403 for permission,
  // and the first user message, if there is one, becomes the detail. The last two cases fail
  // before any request.
  const std::vector<Case> cases = {
      {"no JSON, even with 500", kAllegroOffer, std::nullopt, fakes::FakeReply{500, {}, "<html/>", "text/html"},
       AppErrorKey::MarketplaceUnavailable, "allegro.offer.categories.body", ""},
      {"an unknown parent", kAllegroOffer, std::nullopt,
       fakes::FakeReply::json(404, R"({"errors":[{"userMessage":"Nie ma takiej kategorii"}]})"),
       AppErrorKey::MarketplaceValidation, "allegro.offer.categories.response", "Nie ma takiej kategorii"},
      {"matching refused", kAllegroOffer, "k", fakes::FakeReply::json(403, R"({"errors":[]})"),
       AppErrorKey::MarketplacePermission, "allegro.offer.matching_categories.response", ""},
      {"matching cut off", kAllegroOffer, "k", fakes::FakeReply::dropped(), AppErrorKey::MarketplaceUnavailable,
       "allegro.offer.matching_categories.send", ""},
      {"no account", kAllegroWithoutAccount, std::nullopt, std::nullopt, AppErrorKey::Offer,
       "allegro.offer.categories.account", "offer has no Allegro account"},
      {"a manual offer", kManualOffer, std::nullopt, std::nullopt, AppErrorKey::Integration, "commerce.adapter.missing",
       "no offer categories adapter for platform manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    allegro.server().clear_requests();
    if (c.reply) {
      const char* path = c.query ? "/sale/matching-categories" : "/sale/categories";
      // A 5xx is asked again five times; anything else once.
      const int sends = c.reply->status >= 500 && !c.reply->drop_connection ? 6 : 1;
      for (int i = 0; i < sends; ++i) allegro.server().enqueue("GET", path, *c.reply);
    }
    auto entries = load(c.offer, std::nullopt, c.query);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().key, c.key) << entries.error().debug();
    EXPECT_EQ(entries.error().event, c.event);
    // An empty detail in a case means it is not checked.
    if (!c.detail.empty()) {
      EXPECT_EQ(entries.error().detail, c.detail);
    }
    if (!c.reply) {
      EXPECT_TRUE(allegro.server().requests().empty());
    }
    allegro.server().clear_requests();
  }
  // The Allegro branch itself refuses an offer of another platform.
  auto foreign =
      allegro::allegro_offer_categories(*database, services.allegro, kMerchantOffer, std::nullopt, std::nullopt);
  // Called directly, past the dispatch that would have sent this offer to the InPost adapter, so
  // the branch has to check the platform by itself.
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().key, AppErrorKey::Offer);
  EXPECT_EQ(foreign.error().event, "allegro.offer.categories.platform");
  EXPECT_EQ(foreign.error().detail, "offer does not belong to Allegro");
}

TEST_F(OfferCategories, TheEditorsLinesTellStartEndAndFailure) {
  // Erli's adapter takes neither parent nor query into account: it returns an empty list and sends
  // nothing.
  auto erli = load(kErliOffer, " p ", "q");
  ASSERT_TRUE(erli);
  EXPECT_TRUE(erli->empty());
  EXPECT_EQ(requests_sent(), 0u);
  auto manual = load(kManualOffer);
  ASSERT_FALSE(manual);
  auto missing = load(9999);  // no line at all for an offer that cannot be read
  ASSERT_FALSE(missing);
  auto allegro_top = load(kAllegroOffer);
  ASSERT_TRUE(allegro_top);
  // Each offer that can be read gets a start line, but only a success gets a done line, so the
  // manual offer has a start here and its failure among the errors. The parent is logged as it was
  // passed, blanks included: " p " shows up between two spaces.
  EXPECT_EQ(logged("INFO", "offers.edit"),
            (std::vector<std::string>{"load_categories start id=3 platform=erli parent_id= p  query=q",
                                      "load_categories done id=3 platform=erli count=0",
                                      "load_categories start id=4 platform=manual parent_id= query=",
                                      "load_categories start id=1 platform=allegro parent_id= query=",
                                      "load_categories done id=1 platform=allegro count=2"}));
  EXPECT_EQ(logged("ERROR", "offers.edit"),
            std::vector<std::string>{"load_categories failed id=4 platform=manual event=commerce.adapter.missing "
                                     "key=err_integration_operation detail=no offer categories adapter for platform "
                                     "manual"});
}

// The search starts at depth 1 and goes deeper only while a reply yields no nodes. The top level
// answers at once, so one request is enough.
TEST_F(OfferCategories, TheInpostTreeIsAskedDepthByDepthUntilALevelHasNodes) {
  auto top = load(kMerchantOffer);
  ASSERT_TRUE(top) << top.error().debug();
  EXPECT_EQ(ids(*top), (std::vector<std::string>{"100", "200"}));
  EXPECT_EQ(merchant_targets(), std::vector<std::string>{"/inpsa/v1/categories?depth=1"});
  const auto sent = merchant.server().requests().front();
  EXPECT_EQ(sent.header("Authorization"), "Bearer token-org-1");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("Accept-Language"), "pl");

  merchant.server().clear_requests();
  auto children = load(kMerchantOffer, " 110 ");
  ASSERT_TRUE(children) << children.error().debug();
  ASSERT_EQ(children->size(), 1u);
  // Unlike an Allegro entry, this one keeps its children member, and its path is empty.
  EXPECT_EQ(children->front().dump(), R"({"children":[],"id":"111","leaf":true,"name":"Kubki","path":""})");
  EXPECT_EQ(merchant_targets(), std::vector<std::string>{"/inpsa/v1/categories/110?depth=1"});
  const auto lines = logged("INFO", "offers.categories.inpost_merchant");
  // Guards the index below: with fewer than two lines, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(lines.size(), 2u);
  // Each reply is logged twice, first without and then with the depth. These are the last two
  // lines, from the single request for parent 110.
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("raw parent=110 body={\"category\":")) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().starts_with("raw parent=110 depth=1 body={\"category\":")) << lines.back();

  // A leaf has no children at any depth: ten requests, then [].
  merchant.server().clear_requests();
  auto leaf = load(kMerchantOffer, "111");
  ASSERT_TRUE(leaf);
  EXPECT_TRUE(leaf->empty());
  // Ten is the deepest level asked. A leaf cannot be told from a level that needs more depth, so
  // all ten are tried before the empty list is returned.
  ASSERT_EQ(merchant_targets().size(), 10u);
  EXPECT_EQ(merchant_targets().back(), "/inpsa/v1/categories/111?depth=10");
}

TEST_F(OfferCategories, InpostRepliesWithoutNodesMoveOnToTheNextDepth) {
  const std::string top = "/inpsa/v1/categories";
  // The five replies answer depths 1 to 5 in turn: a server error, a body that is not JSON, an
  // entry whose children list is empty, entries without a usable id, and at last a usable one.
  merchant.server().enqueue("GET", top, fakes::FakeReply::json(500, R"({"message":"busy"})"));
  merchant.server().enqueue("GET", top, fakes::FakeReply{200, {}, "not json", "text/plain"});
  merchant.server().enqueue("GET", top,
                            fakes::FakeReply::json(200, R"({"data":[{"id":"1","name":"A","children":[]}]})"));
  merchant.server().enqueue("GET", top,
                            fakes::FakeReply::json(200, R"({"data":[{"id":{},"name":"bad"},{"name":"x"}]})"));
  // A numeric id is accepted here and comes out as the text "5", and a label is enough where there
  // is no name. Allegro's entries are stricter on both.
  merchant.server().enqueue("GET", top, fakes::FakeReply::json(200, R"({"data":[{"id":5,"label":"Etykieta"}]})"));
  auto found = load(kMerchantOffer);
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(ids(*found), std::vector<std::string>{"5"});
  // Five requests ending at depth 5 mean one per depth: the 500 was not asked again at the same
  // depth, it only moved the search on.
  EXPECT_EQ(merchant_targets().size(), 5u);
  EXPECT_EQ(merchant_targets().back(), "/inpsa/v1/categories?depth=5");

  merchant.server().clear_requests();
  // Refused at every depth, the call still succeeds with an empty list. Ten replies are needed,
  // since the fake would answer an eleventh try or a gap with its own tree.
  for (int i = 0; i < 10; ++i) merchant.server().enqueue("GET", top, fakes::FakeReply::json(404, "{}"));
  auto none = load(kMerchantOffer);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(merchant_targets().size(), 10u);

  // One path segment for a parent with a slash and a blank.
  merchant.server().clear_requests();
  auto odd = load(kMerchantOffer, "a/b c");
  ASSERT_TRUE(odd);
  // Only the first request is checked, because an unknown parent may lead to further depths.
  // Unencoded, the slash would make two path segments.
  EXPECT_EQ(merchant_targets().front(), "/inpsa/v1/categories/a%2Fb%20c?depth=1");
}

TEST_F(OfferCategories, InpostFailuresBeforeAnyReplyFailTheCall) {
  // No connection means no reply at all, and that ends the call with an error, whereas a reply
  // with an error status only leads to the next depth.
  services.inpost_merchant.offer_api_base = "http://127.0.0.1:1/inpsa";  // nothing listens there
  auto unreachable = load(kMerchantOffer);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().key, AppErrorKey::MarketplaceUnavailable);
  EXPECT_EQ(unreachable.error().event, "inpost_merchant.categories.send");

  // The address is still the unreachable one, so getting the identity error shows that the account
  // is checked before anything is sent.
  auto no_account = load(kMerchantWithoutAccount);
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(no_account.error().event, "inpost_merchant.offer.identity");
  EXPECT_EQ(no_account.error().detail, "offer has no account");

  // Called directly with an Allegro offer. The adapter checks the platform itself and does not
  // rely on the dispatch.
  auto foreign = inpost_merchant::inpost_merchant_offer_categories(*database, services.inpost_merchant, kAllegroOffer,
                                                                   std::nullopt);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().key, AppErrorKey::Integration);
  EXPECT_EQ(foreign.error().event, "inpost_merchant.offer.platform");
  EXPECT_EQ(foreign.error().detail, "offer does not belong to InPost Merchant");
}

}  // namespace
}  // namespace kx
