// `get_fx_rates` against the NBP stand-in, through the router as the
// interface calls it: both tables, a table that fails (404, a 5xx, a broken
// or malformed body, an empty array), both failing.
#include "fx/fx_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "fakes/nbp_fake.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/runtime.h"

namespace kx {
namespace {

using fakes::FakeReply;
using fakes::NbpFake;
using nlohmann::json;

class FxRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests assign this address again later and expect the next call to use it, so the command has
    // to read the setting per call, not at registration.
    context_.settings.nbp_api_url = nbp_.base_url();
    context_.runtime = &runtime_;
    register_fx_commands(router_);
  }

  // Blocks until the reply arrives, which keeps the promise captured by reference alive long
  // enough. The command must reply exactly once: with no reply the test hangs here.
  CommandReply call() {
    std::promise<CommandReply> promise;
    router_.dispatch(CommandMessage{"get_fx_rates", json::object()},
                     ReplyChannel([&](CommandReply reply) { promise.set_value(std::move(reply)); }));
    return promise.get_future().get();
  }

  // A failed reply yields a null json; indexing that gives nulls, so the checks that follow fail
  // one by one instead of throwing.
  json rates_of(const CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? json::parse(reply.body) : json();
  }

  void table_replies(const std::string& letter, FakeReply reply) {
    nbp_.server().reply("GET", NbpFake::table_path(letter), std::move(reply));
  }

  // The order matters: the router is built on context_, which points at runtime_, so each must be
  // declared after what it uses and is destroyed before it.
  NbpFake nbp_;
  Runtime runtime_{1, 1};
  AppContext context_;
  Router router_{context_};
};

TEST_F(FxRatesTest, BothTablesTableBWinsForACodeInBoth) {
  json reply = rates_of(call());
  EXPECT_EQ(reply["base"], "PLN");
  EXPECT_EQ(reply["date"], "2025-09-12");
  // Table A gives five codes and table B three. USD is in both, so with PLN there are eight; 3.64
  // is table B's rate, table A's being 3.6412.
  EXPECT_EQ(reply["rates"], json({{"PLN", 1.0},
                                  {"EUR", 4.2618},
                                  {"USD", 3.64},
                                  {"CHF", 4.5635},
                                  {"GBP", 4.9302},
                                  {"CZK", 0.1737},
                                  {"UAH", 0.0883},
                                  {"GEL", 1.3532}}));
  auto requests = nbp_.server().requests();
  // Exactly two requests, table A's arriving first; fetching both at once would make the indexes
  // below unreliable.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/exchangerates/tables/A?format=json");
  EXPECT_EQ(requests[1].target, "/api/exchangerates/tables/B?format=json");
}

TEST_F(FxRatesTest, OneTableFailingAddsNothingFromIt) {
  struct Case {
    const char* what;
    std::string letter;
    FakeReply reply;
  };
  // One bad rate discards the whole table: the case without "mid" has a valid effectiveDate, yet
  // its date is expected to be missing too.
  const Case cases[] = {
      {"table A answers 404", "A", FakeReply::json(404, R"({"status":404,"message":"Not Found"})")},
      {"table A answers 503", "A", FakeReply::json(503, "")},
      {"table A's body is no JSON", "A", FakeReply::json(200, "<html>maintenance</html>")},
      {"table A's rate lacks mid", "A",
       FakeReply::json(200, R"([{"effectiveDate":"2025-09-12","rates":[{"code":"EUR"}]}])")},
      {"table A's reply is an empty array", "A", FakeReply::json(200, "[]")},
      {"table A's connection breaks", "A", FakeReply::dropped()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NbpFake fresh;
    context_.settings.nbp_api_url = fresh.base_url();
    fresh.server().reply("GET", NbpFake::table_path(c.letter), c.reply);
    json reply = rates_of(call());
    // Table B answered, but its date is not used in place of table A's.
    EXPECT_EQ(reply["date"], "");
    EXPECT_EQ(reply["rates"], json({{"PLN", 1.0}, {"UAH", 0.0883}, {"GEL", 1.3532}, {"USD", 3.64}}));
  }
  // Table B failing: table A's rates and date.
  context_.settings.nbp_api_url = nbp_.base_url();
  table_replies("B", FakeReply::json(404, ""));
  json reply = rates_of(call());
  EXPECT_EQ(reply["date"], "2025-09-12");
  // PLN and table A's five codes, USD now at table A's own rate.
  EXPECT_EQ(reply["rates"].size(), 6u);
  EXPECT_EQ(reply["rates"]["USD"], 3.6412);
}

TEST_F(FxRatesTest, OnlyTheFirstTableOfAReplyCounts) {
  json two = json::parse(NbpFake::table_json("A", "2025-09-12", {{"euro", "EUR", 4.2}}));
  // table_json gives an array of one table, so [0] takes the table out; pushing the array itself
  // would nest it. The older table's JPY must not appear in the result.
  two.push_back(json::parse(NbpFake::table_json("A", "2025-09-11", {{"jen", "JPY", 0.02}}))[0]);
  table_replies("A", FakeReply::json(200, two.dump()));
  // Table B is made to fail so that the expected rates can come from table A only.
  table_replies("B", FakeReply::json(500, ""));
  json reply = rates_of(call());
  EXPECT_EQ(reply["date"], "2025-09-12");
  EXPECT_EQ(reply["rates"], json({{"PLN", 1.0}, {"EUR", 4.2}}));
}

TEST_F(FxRatesTest, NoRateFromEitherTableIsUnavailable) {
  table_replies("A", FakeReply::json(404, ""));
  table_replies("B", FakeReply::json(200, "{not json"));
  EXPECT_EQ(call(), CommandReply::failure("i18n:err_server_unavailable"));
  // Table A with no rates and B failing: only PLN, still a failure; with B
  // answering, table A's date and table B's rates.
  nbp_.set_table("A", "2025-09-12", {});
  // Relies on table B's broken reply still standing from the first call.
  EXPECT_EQ(call(), CommandReply::failure("i18n:err_server_unavailable"));
  nbp_.set_table("B", "2025-09-10", {{"lari", "GEL", 1.35}});
  json reply = rates_of(call());
  // Table A has no rates here but still supplies the date, ahead of table B's 2025-09-10.
  EXPECT_EQ(reply["date"], "2025-09-12");
  EXPECT_EQ(reply["rates"], json({{"PLN", 1.0}, {"GEL", 1.35}}));
  // Nothing listening at all.
  context_.settings.nbp_api_url = "http://127.0.0.1:1";
  EXPECT_EQ(call(), CommandReply::failure("i18n:err_server_unavailable"));
}

}  // namespace
}  // namespace kx
