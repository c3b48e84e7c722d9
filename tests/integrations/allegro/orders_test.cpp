// The Allegro request routine against a loopback stand-in: retries, waits
// (taken on a manual clock), transport failures and the error mapping.

#include "integrations/allegro/orders.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"
#include "fakes/manual_clock.h"

namespace kx::allegro {
namespace {

using namespace std::chrono_literals;
using fakes::FakeReply;

// Leaving retry_after out sends no such header at all, while an empty string sends the header with
// an empty value. RetryAfterRules needs both, as two different inputs.
FakeReply status_reply(int status, std::optional<std::string> retry_after = std::nullopt) {
  FakeReply reply = FakeReply::json(status, "{}");
  if (retry_after) reply.headers.emplace_back("Retry-After", *retry_after);
  return reply;
}

// Every test gets its own server, clock and client, so request counts and recorded sleeps start
// empty. Inside one test they add up, which is why the tests that loop over cases clear the
// requests or use a clock of their own.
struct RoutineTest : ::testing::Test {
  fakes::LoopbackServer server;
  fakes::ManualClock clock;
  HttpClient client = allegro_http_client();

  // The result is dereferenced unchecked, which holds because the token is not empty. The blank in
  // "a b" is there so that HeadersAndEncodedQuery can see how the query is encoded.
  HttpRequest get(std::string path = "/order/events") {
    return *allegro_request("GET", allegro_url(server.base_url(), path, {{"from", "a b"}, {"limit", "1000"}}),
                            "token-1", "kartonix/1.0.0 (+https://maker.example/allegro-api-info/)");
  }
};

TEST_F(RoutineTest, SixServerErrorsGiveFiveGrowingWaitsAndReturnTheLast) {
  // One standing reply answers every send, so only the routine's own limit ends the loop.
  server.reply("GET", "/order/events", status_reply(503));
  auto response = allegro_send_with_retry(client, get(), clock);
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->status, 503);
  EXPECT_EQ(server.requests().size(), 6u);
  // The waits double from 2^0 s and lie between the sends: six sends leave five gaps, 1+2+4+8+16 =
  // 31 s on the manual clock. No wait follows the last send.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s}));
}

// Each case is a 429 followed by a 200, so at most one wait happens and no retry has been made
// before it. That is why every unreadable value falls back to the same 2^0 = 1 s.
TEST_F(RoutineTest, RetryAfterRules) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::chrono::milliseconds> wait;  // none: no sleep at all
  } cases[] = {
      {"0", std::nullopt},                    // retried at once
      {"120", 30s},                           // capped
      {"+5", 5s},                             // leading plus accepted
      {"-3", 1s},                             // sign: falls back to 2^0
      {"1.5", 1s},                            // fraction
      {"Wed, 21 Oct 2026 07:28:00 GMT", 1s},  // HTTP date
      {"99999999999999999999999", 1s},        // overflow
      {"", 1s},
      {std::nullopt, 1s},
  };
  for (const auto& c : cases) {
    // A new clock for each case, since sleeps recorded by earlier cases would otherwise show up in
    // this comparison.
    fakes::ManualClock local;
    // Two replies are queued for two sends, so the queue is empty again when the next case starts.
    server.enqueue("GET", "/order/events", status_reply(429, c.header));
    server.enqueue("GET", "/order/events", FakeReply::json(200, R"({"events":[]})"));
    auto response = allegro_send_with_retry(client, get(), local);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    std::vector<std::chrono::milliseconds> expected;
    // For "0" the expected list stays empty: even a recorded sleep of zero length would fail the
    // comparison.
    if (c.wait) expected.push_back(*c.wait);
    EXPECT_EQ(local.sleeps(), expected) << c.header.value_or("(absent)");
  }
}

// Blanks around a header value never survive the wire; the rule itself
// still refuses them, and a count of retries picks the fallback.
TEST(AllegroRetryWait, ValueRead) {
  struct Case {
    std::string value;
    // Only the fallback uses this count, as 2^retries_made seconds: "5 " after 3 retries waits 8 s
    // and "x" after 4 waits 16 s. A readable value wins over it, so "7" after 4 retries still
    // waits 7 s. The cap of 30 s leaves "30" as it is and cuts "31" down.
    int retries_made;
    std::chrono::seconds wait;
  } cases[] = {{" 5", 0, 1s}, {"5 ", 3, 8s}, {"7", 4, 7s}, {"x", 4, 16s}, {"+", 1, 2s}, {"30", 0, 30s}, {"31", 0, 30s}};
  for (const auto& c : cases) {
    HttpResponse response;
    response.status = 429;
    // The header is put straight into the response, past any server, so a value with blanks around
    // it reaches the rule as written.
    response.headers.push_back({"retry-after", c.value});
    EXPECT_EQ(allegro_retry_wait(response, c.retries_made), c.wait) << "'" << c.value << "'";
  }
}

TEST_F(RoutineTest, ClientErrorsAreReturnedAfterOneSend) {
  for (int status : {400, 404, 422}) {
    // The server is shared by the three statuses, so its record is emptied to count the sends of
    // this status alone.
    server.clear_requests();
    server.enqueue("GET", "/order/events", status_reply(status));
    auto response = allegro_send_with_retry(client, get(), clock);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // The clock is not reset in the loop, so this one check covers all three statuses.
  EXPECT_TRUE(clock.sleeps().empty());
}

// A POST is retried on 503 just like a GET. The body has to survive the first send, or the second
// would go out empty.
TEST_F(RoutineTest, PostIsSentAgainWithTheSameBody) {
  server.enqueue("POST", "/sale/x", status_reply(503));
  server.enqueue("POST", "/sale/x", FakeReply::json(201, "{}"));
  auto request = *allegro_request("POST", server.base_url() + "/sale/x", "t", "ua", true, R"({"a":1})");
  auto response = allegro_send_with_retry(client, request, clock);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 201);
  auto sent = server.requests();
  // Stops the test here if a send is missing, because both entries are indexed below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"a":1})");
  EXPECT_EQ(sent[1].body, R"({"a":1})");
}

TEST_F(RoutineTest, DroppedConnectionEndsTheCallWithoutRetry) {
  server.enqueue("GET", "/order/events", status_reply(429));
  server.enqueue("GET", "/order/events", status_reply(429));
  // The connection drops on the third send, in the middle of the retries: two 429 replies lead to
  // another send, a transport failure does not.
  server.enqueue("GET", "/order/events", FakeReply::dropped());
  // This reply must stay unused. A retry after the drop would receive it and turn the expected
  // failure into a success.
  server.enqueue("GET", "/order/events", FakeReply::json(200, "{}"));
  auto response = allegro_send_with_retry(client, get(), clock);
  ASSERT_FALSE(response.has_value());
  EXPECT_FALSE(response.error().text.empty());
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(RoutineTest, HeadersAndEncodedQuery) {
  server.reply("GET", "/order/events", FakeReply::json(200, "{}"));
  ASSERT_TRUE(allegro_send_with_retry(client, get(), clock).has_value());
  // Uses at(), which throws on an empty record, where an index would be undefined behaviour.
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent.header("Accept"), std::string(kAllegroMediaType));
  EXPECT_EQ(sent.header("Content-Type"), std::string(kAllegroMediaType));
  EXPECT_EQ(sent.header("User-Agent"), "kartonix/1.0.0 (+https://maker.example/allegro-api-info/)");
  // The blank becomes %20 and not a plus sign, and the parameters keep the order in which get()
  // lists them.
  EXPECT_EQ(sent.target, "/order/events?from=a%20b&limit=1000");
}

TEST(AllegroRequest, EmptyTokenIsNeverSentAsBareBearer) {
  // The failure comes from building the request. No client takes part, so nothing is sent to the
  // address given.
  auto request = allegro_request("GET", "http://127.0.0.1:1/x", "", "ua");
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().key, AppErrorKey::MarketplaceTokenUnavailable);
}

TEST(AllegroApiError, KindAndDetail) {
  using nlohmann::json;
  struct Case {
    int status;
    json body;
    AppErrorKey kind;
    // Either the text taken from the first error in the body, or the status with its reason phrase
    // when the body gives no usable text. A status without a known phrase, such as 599, still gets
    // a detail.
    std::string detail;
  } cases[] = {
      {422, json::parse(R"({"errors":[{"userMessage":"Zły kod","message":"bad code"}]})"),
       AppErrorKey::MarketplaceValidation, "Zły kod"},
      {422, json::parse(R"({"errors":[{"message":"bad code"}]})"), AppErrorKey::MarketplaceValidation, "bad code"},
      // a userMessage that is not a string is not replaced by message
      {422, json::parse(R"({"errors":[{"userMessage":5,"message":"m"}]})"), AppErrorKey::MarketplaceValidation,
       "422 Unprocessable Entity"},
      {422, json::parse(R"({"errors":[]})"), AppErrorKey::MarketplaceValidation, "422 Unprocessable Entity"},
      {422, json(nullptr), AppErrorKey::MarketplaceValidation, "422 Unprocessable Entity"},
      {422, json("plain"), AppErrorKey::MarketplaceValidation, "422 Unprocessable Entity"},
      {401, json::object(), AppErrorKey::MarketplaceAuthentication, "401 Unauthorized"},
      {403, json::object(), AppErrorKey::MarketplacePermission, "403 Forbidden"},
      {409, json::object(), AppErrorKey::MarketplaceConflict, "409 Conflict"},
      {429, json::object(), AppErrorKey::MarketplaceRateLimit, "429 Too Many Requests"},
      {402, json::object(), AppErrorKey::Integration, "402 Payment Required"},
      {599, json::object(), AppErrorKey::MarketplaceUnavailable, "599 <unknown status code>"},
      {302, json::object(), AppErrorKey::Integration, "302 Found"},
  };
  for (const auto& c : cases) {
    // The kind follows from the status alone: 599 counts as unavailable like other server errors
    // would, while 402 and 302 have no kind of their own and end as Integration.
    auto error = allegro_api_error("allegro.test", static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(error.key, c.kind) << c.status;
    EXPECT_EQ(error.detail, c.detail) << c.status;
    EXPECT_EQ(error.event, "allegro.test");
  }
}

TEST(AllegroAccountToken, FailureTexts) {
  struct Case {
    // What the token lookup gives. A text beginning with "i18n:" passes unchanged, a bare
    // err_marketplace_token_unavailable gets that prefix, and other texts, "connection refused" or
    // a mere "err", become the authentication message.
    std::expected<std::string, std::string> lookup;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {std::string("tok"), std::string("tok")},
      {std::unexpected(std::string("err_marketplace_token_unavailable")),
       std::unexpected(std::string("i18n:err_marketplace_token_unavailable"))},
      {std::unexpected(std::string("i18n:err_server_unavailable")),
       std::unexpected(std::string("i18n:err_server_unavailable"))},
      {std::unexpected(std::string("connection refused")),
       std::unexpected(std::string("i18n:err_marketplace_authentication"))},
      {std::unexpected(std::string("i18n:")), std::unexpected(std::string("i18n:"))},
      {std::unexpected(std::string("err")), std::unexpected(std::string("i18n:err_marketplace_authentication"))},
      // an empty token is as good as none
      {std::string(""), std::unexpected(std::string("i18n:err_marketplace_token_unavailable"))},
  };
  // The lookup's failures as the account server's steps give them; the
  // texts compared.
  auto text_of = [](const StepResult<std::string>& result) -> std::expected<std::string, std::string> {
    // Turns a StepResult into a plain expected of strings, so that success and failure can be
    // compared with the table in one step.
    if (result) return *result;
    return std::unexpected(result.error().text);
  };
  for (const auto& c : cases) {
    auto result = allegro_account_token(
        [&](std::string_view) -> StepResult<std::string> {
          // The account name is ignored: the case alone decides what the lookup gives, an empty
          // token included.
          if (c.lookup) return *c.lookup;
          return step_fail(c.lookup.error());
        },
        "seller");
    EXPECT_EQ(text_of(result), c.result);
  }
}

}  // namespace
}  // namespace kx::allegro
