// The quantity push of one product against the Allegro and Erli stand-ins:
// one quantity-change command per Allegro account, one stock change per Erli
// offer, the errors kept, and what is recorded as last pushed.

#include "stockcore/push/quantity_push.h"

#include <gtest/gtest.h>

#include "stockcore/catalog/offer_links.h"
#include "stockcore/market_fixture.h"
#include "support/in_flight.h"

namespace kx::stockcore {
namespace {

using testing::exec;
using testing::query_text;
using testing::StockMarketFixture;

class QuantityPushTest : public StockMarketFixture {
 protected:
  PushOutcome push(std::vector<OfferLink> links, std::int64_t quantity) {
    return stock_push_quantity(links, services, quantity);
  }
  std::size_t requests() { return allegro.server().requests().size() + erli.server().requests().size(); }
};

TEST_F(QuantityPushTest, NothingToSendIsNoRequestAndNoError) {
  const std::vector<std::vector<OfferLink>> cases = {
      {},
      {{"inpost_merchant", "org-1", "im-1"}},          // another marketplace
      {{"allegro", "", "al-1"}, {"erli", "", "e-1"}},  // no account and no login to take
  };
  for (const auto& links : cases) {
    SCOPED_TRACE(links.size());
    EXPECT_EQ(push(links, 4), (PushOutcome{0, std::nullopt}));
  }
  EXPECT_EQ(requests(), 0u);
}

TEST_F(QuantityPushTest, OneCommandPerAllegroAccountListingItsOffers) {
  const auto outcome =
      push({{"allegro", "shop-a", "al-1"}, {"allegro", "shop-b", "bl-1"}, {"allegro", "shop-a", "al-2"}}, 7);
  EXPECT_EQ(outcome, (PushOutcome{3, std::nullopt}));
  const auto commands = allegro_commands.commands();
  ASSERT_EQ(commands.size(), 2u);
  std::map<std::string, nlohmann::json> by_token;
  for (const auto& command : commands) {
    EXPECT_TRUE(command.id.starts_with("cmd-"));
    by_token[command.token] = command.body;
  }
  EXPECT_EQ(by_token["tok-shop-a"], nlohmann::json::parse(R"({
      "modification": {"changeType": "FIXED", "value": 7},
      "offerCriteria": [{"offers": [{"id": "al-1"}, {"id": "al-2"}], "type": "CONTAINS_OFFERS"}]})"));
  EXPECT_EQ(by_token["tok-shop-b"]["offerCriteria"][0]["offers"], nlohmann::json::parse(R"([{"id": "bl-1"}])"));
  const auto sent = allegro.server().requests_to("PUT", "/sale/offer-quantity-change-commands/" + commands[0].id);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(sent[0].header("User-Agent"), services.client_identification);
}

TEST_F(QuantityPushTest, OneStockChangePerErliOfferWithTheIdEncoded) {
  const auto outcome = push({{"erli", "shop", "A B/1"}, {"erli", "shop", "e-2"}}, -3);
  EXPECT_EQ(outcome, (PushOutcome{2, std::nullopt}));
  const auto changes = erli_changes.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].path, "/products/A%20B%2F1");
  EXPECT_EQ(changes[0].product_id, "A B/1");
  // A negative quantity is sent as 0.
  EXPECT_EQ(changes[0].body, nlohmann::json::parse(R"({"stock": 0})"));
  EXPECT_EQ(changes[1].path, "/products/e-2");
  const auto sent = erli.server().requests_to("PATCH", "/products/e-2");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_FALSE(sent[0].header("User-Agent").has_value() && sent[0].header("User-Agent")->starts_with("kartonix"));
}

TEST_F(QuantityPushTest, LinksWithoutAccountTakeThePlatformsFirstLogin) {
  logins["allegro"] = {"main-login", "second"};
  const auto outcome = push({{"allegro", "", "al-1"}}, 2);
  EXPECT_EQ(outcome, (PushOutcome{1, std::nullopt}));
  ASSERT_EQ(allegro_commands.commands().size(), 1u);
  EXPECT_EQ(allegro_commands.commands()[0].token, "tok-main-login");
}

TEST_F(QuantityPushTest, ErliRefusalIsReportedAndTheNextOfferStillGoes) {
  erli_changes.enqueue_reply("e-1", fakes::FakeReply::json(403, R"({"message":"forbidden key"})"));
  const auto outcome = push({{"erli", "shop", "e-1"}, {"erli", "shop", "e-2"}}, 5);
  EXPECT_EQ(outcome.pushed, 1);
  ASSERT_TRUE(outcome.error);
  // The error holds the answer's words; the report of the refused key keeps the body.
  EXPECT_EQ(*outcome.error, "Erli 403 Forbidden: forbidden key");
  ASSERT_EQ(auth_reports.size(), 1u);
  EXPECT_EQ(auth_reports[0],
            R"(erli|shop|403|Erli PATCH /products/{id} zwrocilo 403 Forbidden: {"message":"forbidden key"})");
}

TEST_F(QuantityPushTest, ARefusalIsToldInTheAnswersWordsNotItsBody) {
  const std::string long_words(300, 'x');
  struct Case {
    fakes::FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fakes::FakeReply::json(422, R"({"errors":[{"message":"offer ended","userMessage":"Oferta jest zakończona"}]})"),
       "Allegro 422 Unprocessable Entity: Oferta jest zakończona"},
      {fakes::FakeReply::json(409, R"({"errors":[{"message":"conflict"}]})"), "Allegro 409 Conflict: conflict"},
      {fakes::FakeReply::json(401, R"({"errors":[{"userMessage":")" + long_words + R"("}]})"),
       "Allegro 401 Unauthorized: " + std::string(200, 'x')},
      {fakes::FakeReply{400, {}, "<html><body>Bad Request</body></html>", "text/html"}, "Allegro 400 Bad Request"},
      {fakes::FakeReply::json(404, ""), "Allegro 404 Not Found"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.error);
    allegro_commands.enqueue_reply(entry.reply);
    const auto outcome = push({{"allegro", "shop", "al-1"}}, 5);
    EXPECT_EQ(outcome.pushed, 0);
    EXPECT_EQ(outcome.error, entry.error);
  }
  EXPECT_TRUE(auth_reports.empty());
}

TEST_F(QuantityPushTest, AllegroRateLimitWaitsTheRetryAfterAndSendsTheSameCommand) {
  allegro_commands.enqueue_reply(fakes::FakeReply{429, {{"Retry-After", "7"}}, R"({"errors":[]})"});
  allegro_commands.enqueue_reply(fakes::FakeReply::json(503, "{}"));
  const auto outcome = push({{"allegro", "shop", "al-1"}}, 5);
  EXPECT_EQ(outcome, (PushOutcome{1, std::nullopt}));
  // Retry-After, then 2^1 s for the answer without one; no real wait.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(7), std::chrono::seconds(2)}));
  const auto commands = allegro_commands.commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].id, commands[2].id);
  // A limit that never lifts ends as a refusal after the retries.
  for (int reply = 0; reply < 6; ++reply) allegro_commands.enqueue_reply(fakes::FakeReply::json(429, "{}"));
  EXPECT_EQ(push({{"allegro", "shop", "al-1"}}, 5), (PushOutcome{0, "Allegro 429 Too Many Requests"}));
  EXPECT_EQ(clock.sleeps().size(), 7u);
}

TEST_F(QuantityPushTest, OnlyTheLastFailureIsKeptAndOtherAccountsStillGo) {
  services.erli_api_base = "http://127.0.0.1:1";  // nothing listens there
  const auto outcome = push({{"allegro", "no-token", "al-1"}, {"allegro", "shop", "al-2"}, {"erli", "shop", "e-1"}}, 1);
  EXPECT_EQ(outcome.pushed, 1);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("Erli: connect error")) << *outcome.error;
  const auto token_failure = push({{"allegro", "no-token", "al-1"}}, 1);
  EXPECT_EQ(token_failure, (PushOutcome{0, "err_marketplace_token_unavailable"}));
}

// A platform no client was wired in for sends nothing and says so; the
// other platforms still go.
TEST_F(QuantityPushTest, APlatformWithoutItsClientIsAFailureOfThePush) {
  services.operations.allegro_quantity = nullptr;
  EXPECT_EQ(push({{"allegro", "shop", "al-1"}, {"erli", "shop", "e-1"}}, 2),
            (PushOutcome{1, "err_marketplace_unavailable"}));
  EXPECT_TRUE(allegro.server().requests().empty());
  EXPECT_EQ(erli_changes.stocks(), (std::map<std::string, std::int64_t>{{"e-1", 2}}));
}

// The product's push as the quantity commands and the sync run it.
class ProductPushTest : public StockMarketFixture {
 protected:
  PushOutcome push_product(std::int64_t id, std::int64_t quantity) {
    StepResult<std::vector<OfferLink>> links;
    {
      auto locked = database->lock();
      links = stock_list_product_offer_links(locked.connection, "owner-a", id);
    }
    return stock_push_product_quantity(*database, services, "owner-a", id, links, quantity);
  }
  std::string last_pushed(std::int64_t id) {
    return query_text(*database,
                      "SELECT COALESCE(last_pushed_qty, 'NULL') FROM stock_products WHERE id = " + std::to_string(id));
  }
};

TEST_F(ProductPushTest, APushWithoutFailureRecordsTheQuantity) {
  const auto id = add_product("P-1", 9, {{"allegro", "shop", "al-1"}, {"inpost_merchant", "org", "im-1"}}, "3");
  EXPECT_EQ(push_product(id, 9), (PushOutcome{1, std::nullopt}));
  EXPECT_EQ(last_pushed(id), "9");
  // A negative quantity is sent, and recorded, as 0.
  EXPECT_EQ(push_product(id, -2), (PushOutcome{1, std::nullopt}));
  EXPECT_EQ(last_pushed(id), "0");
}

// What no marketplace took is not recorded as pushed: no links, links of
// other marketplaces, links without an account and no login to take.
TEST_F(ProductPushTest, NothingSentIsNothingRecorded) {
  const std::vector<std::vector<std::array<std::string, 3>>> cases = {
      {},
      {{"inpost_merchant", "org", "im-2"}},
      {{"allegro", "", "al-2"}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    const auto id = add_product("N-" + std::to_string(index), 4, cases[index], index == 0 ? "NULL" : "1");
    EXPECT_EQ(push_product(id, 4), (PushOutcome{0, std::nullopt}));
    EXPECT_EQ(last_pushed(id), index == 0 ? "NULL" : "1");
  }
  EXPECT_TRUE(allegro_commands.commands().empty());
}

TEST_F(ProductPushTest, AFailedPushLeavesTheLastPushedQuantity) {
  const auto id = add_product("P-1", 9, {{"erli", "shop", "e-1"}}, "3");
  erli_changes.enqueue_reply("e-1", fakes::FakeReply::json(500, "down"));
  const auto outcome = push_product(id, 9);
  EXPECT_EQ(outcome, (PushOutcome{0, "Erli 500 Internal Server Error"}));
  EXPECT_EQ(last_pushed(id), "3");
}

// A command whose answer was lost is sent again under its id (Allegro runs
// an id once) while the same quantity goes to the same offers; an answer,
// a refusal too, ends it, and another quantity is another command.
TEST_F(ProductPushTest, AnUnansweredCommandIsSentAgainUnderItsIdUntilAllegroAnswers) {
  const auto id = add_product("P-1", 9, {{"allegro", "shop", "al-1"}}, "3");
  const auto ids = [this] {
    std::vector<std::string> sent;
    for (const auto& command : allegro_commands.commands()) sent.push_back(command.id);
    return sent;
  };
  allegro_commands.enqueue_reply(fakes::FakeReply::reset());
  EXPECT_TRUE(push_product(id, 9).error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_push_commands WHERE command_id = 'cmd-1' AND quantity = 9"), 1);
  EXPECT_EQ(push_product(id, 9), (PushOutcome{1, std::nullopt}));
  EXPECT_EQ(last_pushed(id), "9");
  allegro_commands.enqueue_reply(fakes::FakeReply::json(422, R"({"errors":[{"userMessage":"Zła ilość"}]})"));
  EXPECT_EQ(push_product(id, 7), (PushOutcome{0, "Allegro 422 Unprocessable Entity: Zła ilość"}));
  EXPECT_EQ(push_product(id, 7), (PushOutcome{1, std::nullopt}));
  allegro_commands.enqueue_reply(fakes::FakeReply::reset());
  EXPECT_TRUE(push_product(id, 5).error);
  EXPECT_EQ(push_product(id, 4), (PushOutcome{1, std::nullopt}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"cmd-1", "cmd-1", "cmd-2", "cmd-3", "cmd-4", "cmd-5"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_push_commands"), 0);
}

// While another push of the product runs in this process (a sync beside a
// quantity command), a second one sends nothing and records nothing.
TEST_F(ProductPushTest, ASecondPushOfTheProductMeanwhileSendsNothing) {
  const auto id = add_product("P-1", 9, {{"allegro", "shop", "al-1"}}, "3");
  {
    const InFlightClaim running("stock_push:owner-a:" + std::to_string(id));
    EXPECT_EQ(push_product(id, 9), (PushOutcome{0, std::string(kPushInProgress)}));
  }
  EXPECT_TRUE(allegro_commands.commands().empty());
  EXPECT_EQ(last_pushed(id), "3");
  EXPECT_EQ(push_product(id, 9), (PushOutcome{1, std::nullopt}));
}

// A link read that fails is not a push of nothing: nothing is sent, the
// failure is the outcome's error and the last pushed quantity stays, so the
// stock sync takes the product again.
TEST_F(ProductPushTest, AFailedLinkReadIsAFailedPush) {
  const auto id = add_product("P-1", 9, {{"allegro", "shop", "al-1"}}, "3");
  exec(*database, "ALTER TABLE stock_product_offers RENAME TO stock_product_offers_away");
  const auto outcome = push_product(id, 9);
  exec(*database, "ALTER TABLE stock_product_offers_away RENAME TO stock_product_offers");
  EXPECT_EQ(outcome.pushed, 0);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("stock.offer_links.prepare: ")) << *outcome.error;
  EXPECT_EQ(last_pushed(id), "3");
  EXPECT_TRUE(allegro_commands.commands().empty());
}

}  // namespace
}  // namespace kx::stockcore
