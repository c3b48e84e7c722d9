// The offer list page through list_offers: paging, the reply's form, the
// empty and unnamed accounts, the search's folding, unreadable rows, and
// the argument and session failures.
#include "domain/offers/offer_list_commands.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "domain/offers/offer_list_fixture.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace kx::offers {
namespace {

using Json = nlohmann::json;
using testing::StoredOffer;

// Checks the offer list from its parts up to the whole command. The first tests call the paging
// and filter functions directly and compare numbers, SQL text and bound values. The
// ListOffersCommand tests store rows through the fixture, dispatch list_offers through a router
// and compare the reply, either as text or as parsed JSON. The session's user id has to be in the
// settings before a call, as it decides whose offers are listed. The last test takes the kept
// figures out of the database, reopens it and expects the same replies.
TEST(OfferListPaging, Normalised) {
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> pages[] = {{std::nullopt, 1}, {0, 1}, {1, 1}, {7, 7}};
  for (const auto& [given, expected] : pages) EXPECT_EQ(offer_list_page_number(given), expected);
  // A size outside the accepted ones falls back to 20 and is not rounded or capped: 25 and 200
  // both give 20, while 50 and 100 stay.
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> sizes[] = {
      {std::nullopt, 20}, {20, 20}, {25, 20}, {200, 20}, {0, 20}, {50, 50}, {100, 100}};
  for (const auto& [given, expected] : sizes) EXPECT_EQ(offer_list_page_size(given), expected);
}

TEST(OfferListFilter, AccountClauses) {
  struct Case {
    std::vector<std::string> accounts;
    const char* sql;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {{""}, "owner = ? AND ((account_name IS NULL OR account_name = ''))", {"o"}},
      {{"a", ""}, "owner = ? AND (account_name IN (?) OR (account_name IS NULL OR account_name = ''))", {"o", "a"}},
      {{"a", "b"}, "owner = ? AND (account_name IN (?,?))", {"o", "a", "b"}},
  };
  for (const auto& entry : cases) {
    OfferListQuery query;
    query.accounts = entry.accounts;
    query.platforms = {"erli", " x "};
    query.search = " AbC ";
    query.status = OfferStatus::Paused;
    // WithoutPlatforms drops the platform clause although query.platforms is set; the same query
    // with the scope All has it.
    auto condition = offer_list_filter_sql("o", query, OfferListFilterScope::WithoutPlatforms);
    // The 14 characters skipped are "owner = ? AND ", already at the head of the expected text, so
    // what is appended is the account clause alone.
    EXPECT_EQ(condition.sql, std::string("owner = ? AND (LOWER(title) LIKE ? OR LOWER(sku) LIKE ? OR "
                                         "LOWER(COALESCE(ean, '')) LIKE ? OR LOWER(COALESCE(brand, '')) LIKE ?) "
                                         "AND status = ? AND sync_status <> 'ERROR' AND ") +
                                 (entry.sql + 14));
    // The values follow the order of the placeholders: the owner, the trimmed and lowered search
    // once for each of title, sku, ean and brand, the status, then the accounts. An empty account
    // adds no value, as its clause has no placeholder: {"a", ""} ends with just "a".
    std::vector<std::string> values = {"o", "%abc%", "%abc%", "%abc%", "%abc%", "PAUSED"};
    values.insert(values.end(), entry.values.begin() + 1, entry.values.end());
    EXPECT_EQ(condition.values, values);
    auto all = offer_list_filter_sql("o", query, OfferListFilterScope::All);
    EXPECT_NE(all.sql.find("source_platform IN (?,?)"), std::string::npos);
    // Platforms are bound after the status and ahead of the accounts: index 0 is the owner, 1 to 4
    // the search, 5 the status, so 6 and 7 are the two platforms.
    EXPECT_EQ(all.values[6], "erli");
    EXPECT_EQ(all.values[7], " x ");  // platform entries are bound unchanged
  }
}

// The counterpart of the "sync_status <> 'ERROR'" clause in the Paused case above. An offer with
// that sync status is left out by its own status and let in here, so the two filters don't both
// return it.
TEST(OfferListFilterSql, AnOfferOfRefusedChangeIsAnErrorOne) {
  OfferListQuery query;
  query.status = OfferStatus::Error;
  EXPECT_EQ(offer_list_filter_sql("o", query, OfferListFilterScope::All).sql,
            "owner = ? AND (status = ? OR sync_status = 'ERROR')");
}

class ListOffersCommand : public testing::OfferListFixture {
 protected:
  // The base SetUp comes first because it opens the database that the settings and the app need.
  // srv_user_id is set to the owner whose rows store writes by default; without that setting the
  // command fails with err_server_no_session.
  void SetUp() override {
    OfferListFixture::SetUp();
    app_settings_set(*database, "srv_user_id", testing::kOwner);
    app.database = database;
    router = std::make_unique<Router>(app);
    register_offer_list_commands(*router);
  }
  // The reply starts as a failure, so a dispatch that answers nothing shows up as "no reply". The
  // callback writes to a local by reference, so the answer has to arrive before dispatch returns.
  CommandReply call(Json query) {
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{"list_offers", Json{{"query", std::move(query)}}},
                     ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // A failed reply is reported with its body and gives null JSON; the test itself runs on, so its
  // later comparisons may fail as well.
  Json page(Json query) {
    CommandReply reply = call(std::move(query));
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }

  AppContext app;
  std::unique_ptr<Router> router;
};

TEST_F(ListOffersCommand, EmptyRegisterAndFailures) {
  EXPECT_EQ(call(Json::object()),
            CommandReply::success(R"({"offers":[],"total":0,"page":1,"pageSize":20,"platformFacets":[],)"
                                  R"("accountFacets":[],"statusCounts":{},"activeStockValues":[]})"));
  EXPECT_EQ(call({{"page", -1}}).body.starts_with("invalid args `query` for command `list_offers`"), true);
  EXPECT_FALSE(call({{"status", "SOLD"}}).ok);
  // Comes last because each later call in this test would fail for want of a session.
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(call(Json::object()), CommandReply::failure("i18n:err_server_no_session"));
}

// A change the marketplace refused (sync status ERROR) lists the offer as
// ERROR: counted there and found by the ERROR filter, not by its own
// status; its stock still counts while it is itself active.
TEST_F(ListOffersCommand, RefusedChangeListsTheOfferAsError) {
  // Keeps the status ACTIVE, so its stock of 5 x 2 = 10 joins the 10 x 1 of the synced offer to
  // make the 20.0 expected below. The draft adds nothing to that sum.
  std::int64_t refused = store({.title = "Odrzucona", .sync_status = "ERROR", .price = 5, .quantity = 2});
  store({.title = "Zwykła", .sync_status = "SYNCED"});
  store({.title = "Szkic", .status = "DRAFT", .sync_status = "ERROR"});
  Json all = page(Json::object());
  EXPECT_EQ(all["statusCounts"], Json::parse(R"({"ACTIVE":1,"ERROR":2})"));
  EXPECT_EQ(all["activeStockValues"], Json::parse(R"([{"currency":"PLN","amount":20.0}])"));
  Json errors = page({{"status", "ERROR"}});
  EXPECT_EQ(errors["total"], 2);
  EXPECT_EQ(errors["offers"].size(), 2u);
  Json active = page({{"status", "ACTIVE"}});
  ASSERT_EQ(active["offers"].size(), 1u);
  EXPECT_EQ(active["offers"][0]["title"], "Zwykła");
  Json drafts = page({{"status", "DRAFT"}});
  EXPECT_EQ(drafts["total"], 0);
  // The row keeps its own status and shows the sync state.
  bool seen = false;
  // Finds the row by id, so the order of the two offers doesn't matter; the flag makes the test
  // fail if the id is missing from the page.
  for (const auto& offer : errors["offers"]) {
    if (offer["id"] != refused) continue;
    seen = true;
    EXPECT_EQ(offer["status"], "ACTIVE");
    EXPECT_EQ(offer["syncStatus"], "ERROR");
  }
  EXPECT_TRUE(seen);
}

TEST_F(ListOffersCommand, ReplyFormAndAccounts) {
  integration("allegro", "sklep", "Sklep Anny");
  // Worth 2.5 x 4 = 10 PLN. The third offer gives 3 x 2 = 6 EUR, kept apart by currency, and the
  // paused one counts for nothing.
  std::int64_t named = store({.title = "Kubek ABC", .price = 2.5, .quantity = 4});
  store({.platform = "erli", .account = std::nullopt, .title = "Miska", .status = "PAUSED"});
  store({.platform = "erli", .account = "", .title = "Łyżka", .price = 3, .currency = "EUR", .quantity = 2});
  store({.owner = testing::kOtherOwner, .title = "Cudzy"});
  Json all = page({{"pageSize", 50}});
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["pageSize"], 50);
  EXPECT_EQ(all["platformFacets"], Json::parse(R"([{"key":"erli","label":null,"count":2},
                                                   {"key":"allegro","label":null,"count":1}])"));
  // The null account and the empty one are merged under the key "", with a count of 2. The label
  // comes from the integration's display name and is null where there is no match.
  EXPECT_EQ(all["accountFacets"], Json::parse(R"([{"key":"","label":null,"count":2,"platforms":["erli"]},
                                                  {"key":"sklep","label":"Sklep Anny","count":1,"platforms":["allegro"]}])"));
  EXPECT_EQ(all["statusCounts"], Json::parse(R"({"ACTIVE":2,"PAUSED":1})"));
  EXPECT_EQ(all["activeStockValues"],
            Json::parse(R"([{"currency":"EUR","amount":6.0},{"currency":"PLN","amount":10.0}])"));
  // All three offers share the default updated_at, and the one stored first is expected last.
  EXPECT_EQ(all["offers"][2]["id"], named);

  // The unnamed account's key selects exactly the offers without an account.
  Json unnamed = page({{"accounts", {""}}, {"status", "ACTIVE"}});
  // Of the two offers without an account just "Łyżka" is active.
  EXPECT_EQ(unnamed["total"], 1);
  // Each group of figures leaves out its own filter: the account facets apply the status but still
  // count "sklep", and statusCounts below applies the account but still counts the paused offer.
  EXPECT_EQ(unnamed["accountFacets"][0]["count"], 1);
  EXPECT_EQ(unnamed["accountFacets"][1]["count"], 1);
  EXPECT_EQ(unnamed["statusCounts"], Json::parse(R"({"ACTIVE":1,"PAUSED":1})"));
  Json both = page({{"accounts", {"sklep", ""}}, {"platforms", {"allegro"}}});
  EXPECT_EQ(both["total"], 1);
  // The platform facets ignore the platform filter, so erli stays on offer beside the chosen
  // allegro.
  EXPECT_EQ(both["platformFacets"].size(), 2u);
  EXPECT_EQ(both["accountFacets"][0]["count"], 0);  // the unnamed account has no allegro offer

  // Past the last page: no offers, every figure filled.
  Json past = page({{"page", 9}});
  EXPECT_EQ(past["offers"], Json::array());
  EXPECT_EQ(past["total"], 3);
  EXPECT_EQ(past["statusCounts"].size(), 2u);

  // Searches: blanks apply nothing, ASCII letters fold, "%" is a wildcard,
  // a Polish capital is not folded by the database's LOWER.
  EXPECT_EQ(page({{"search", "   "}})["total"], 3);
  EXPECT_EQ(page({{"search", " abc "}})["total"], 1);
  EXPECT_EQ(page({{"search", "k%c"}})["total"], 1);
  EXPECT_EQ(page({{"search", "łyżka"}})["total"], 0);
  EXPECT_EQ(page({{"search", "Łyżka"}})["total"], 0);
}

TEST_F(ListOffersCommand, UnreadableRowFailsTheWholePage) {
  store({});
  std::int64_t broken = store({.title = "B"});
  kx::testing::exec(*database, "UPDATE offers SET status = 'SOLD' WHERE id = " + std::to_string(broken));
  EXPECT_EQ(call(Json::object()), CommandReply::failure("i18n:err_backend_database"));
  // The status is made readable again first, so that this second failure can come from the cut-off
  // issues text alone.
  kx::testing::exec(*database,
                    "UPDATE offers SET status = 'READY', validation_issues = '{' WHERE id = " + std::to_string(broken));
  EXPECT_EQ(call(Json::object()), CommandReply::failure("i18n:err_backend_database"));
  // A page that leaves the row out reads.
  EXPECT_EQ(page({{"status", "ACTIVE"}})["total"], 1);
}

}  // namespace
// A register written before the list kept its figures and its search
// index (their tables, triggers and index absent, the migration not
// recorded) gets them built from its offers when it opens, and its pages
// stay what they were.
TEST_F(ListOffersCommand, RegisterWithoutKeptFiguresMigratesToTheSamePages) {
  integration("allegro", "sklep", "Sklep Anny");
  // The different divisors mix the fields: 10 offers are on erli, 6 are paused and 5 have a
  // refused change, with offer 0 in all three groups. Multiples of 1.25 are exact in binary, so
  // the stock sums don't depend on the order in which they are added up.
  for (int i = 0; i < 30; ++i)
    store({.platform = i % 3 ? "allegro" : "erli",
           .account = i % 4 ? std::optional<std::string>("sklep") : std::nullopt,
           .title = (i % 2 ? "Kubek " : "Garnek ") + std::to_string(i),
           .sku = "S-" + std::to_string(i),
           .status = i % 5 ? "ACTIVE" : "PAUSED",
           .sync_status = i % 7 ? "SYNCED" : "ERROR",
           .price = 1.25 * i,
           .currency = i % 6 ? "PLN" : "EUR",
           .quantity = i % 4});
  // "kubek 1" finds 1, 11, 13, 15, 17 and 19, as just odd numbers are named so. The last query
  // asks for page 2 of 10 offers at 20 a page, so it compares the figures beside an empty list.
  const std::vector<Json> queries = {Json::object(),
                                     {{"search", "kubek 1"}},
                                     {{"search", "s-2"}},
                                     {{"status", "ERROR"}},
                                     {{"platforms", {"erli"}}, {"page", 2}}};
  std::vector<std::string> before;
  for (const auto& query : queries) before.push_back(call(query).body);
  // Deleting the record of version 27 makes the next open run that migration again; with the
  // record left in place the dropped tables would not be rebuilt.
  kx::testing::exec(*database,
                    "DROP TRIGGER offer_list_counts_insert; DROP TRIGGER offer_list_counts_delete; "
                    "DROP TRIGGER offer_list_counts_update; DROP TRIGGER offer_list_search_insert; "
                    "DROP TRIGGER offer_list_search_delete; DROP TRIGGER offer_list_search_update; "
                    "DROP TABLE offer_list_counts; DROP TABLE offer_list_search; DROP INDEX idx_offers_owner_updated; "
                    "DELETE FROM schema_migrations WHERE version = 27");
  // The router, the app and the fixture each let go of the database before the same file is opened
  // again.
  router.reset();
  app.database.reset();
  database.reset();
  database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  app.database = database;
  router = std::make_unique<Router>(app);
  register_offer_list_commands(*router);
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM schema_migrations WHERE version = 27"), 1);
  std::vector<std::string> after;
  for (const auto& query : queries) after.push_back(call(query).body);
  EXPECT_EQ(after, before);
  // Guards the comparison above: equal replies would prove little if both were failures or empty
  // pages.
  EXPECT_NE(before.front().find("\"total\":30"), std::string::npos);
}

}  // namespace kx::offers

namespace kx {
// GoogleTest finds this by the argument's namespace and uses it to print a reply in a failed
// comparison, so the message shows the outcome and the body.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}

}  // namespace kx
