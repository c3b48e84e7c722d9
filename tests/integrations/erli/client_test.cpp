// The request conventions shared by the Erli commands: refused answers,
// product addresses, headers, the report of a refused key, the origin the
// key may go to, and the command request steps against the stand-in.

#include "integrations/erli/client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/erli_fake.h"

namespace kx::erli {
namespace {

// Checks the request helpers shared by the Erli commands, first as plain functions and then
// through erli_command_request against a local fake server. In the second part a fixture holds the
// fake, the key and the list of refused-key reports, and its token source reads the key at each
// call. A test there puts its replies into the fake, calls points(), and then reads the result,
// the recorded requests and the reports.
struct HttpErrorCase {
  std::uint16_t status;
  const char* body;
  AppErrorKey kind;
  const char* detail;
};

TEST(ErliHttpError, KindAndDetailByStatusAndBody) {
  // 402 is grouped with the 5xx answers as MarketplaceUnavailable, while 400, 404 and 422 are
  // MarketplaceValidation. The detail is "status=N " followed by the text of message, detail or
  // error; an empty object or a bare string such as "down" has no such member and gets the fixed
  // text.
  const HttpErrorCase cases[] = {
      {402, R"({})", AppErrorKey::MarketplaceUnavailable, "status=402 Erli rejected the operation"},
      {500, R"({"message":"boom"})", AppErrorKey::MarketplaceUnavailable, "status=500 boom"},
      {503, R"("down")", AppErrorKey::MarketplaceUnavailable, "status=503 Erli rejected the operation"},
      {404, R"({"detail":"no such product"})", AppErrorKey::MarketplaceValidation, "status=404 no such product"},
      {400, R"({"error":"bad"})", AppErrorKey::MarketplaceValidation, "status=400 bad"},
      // The first present member decides, and a non-text one gives the fixed message.
      {422, R"({"message":5,"detail":"text"})", AppErrorKey::MarketplaceValidation,
       "status=422 Erli rejected the operation"},
      {429, R"({"error":"Too many"})", AppErrorKey::MarketplaceRateLimit, "status=429 Too many"},
      {401, R"({"message":"key"})", AppErrorKey::MarketplaceAuthentication, "status=401 key"},
      {403, R"({})", AppErrorKey::MarketplacePermission, "status=403 Erli rejected the operation"},
      {409, R"({"message":"conflict"})", AppErrorKey::MarketplaceConflict, "status=409 conflict"},
  };
  for (const auto& c : cases) {
    // The function takes parsed JSON, so each body in the table has to be valid JSON; parse would
    // throw on anything else and end the test there.
    AppError error = erli_http_error("erli.offer.patch.response", c.status, nlohmann::json::parse(c.body));
    EXPECT_EQ(error.key, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(error.detail, c.detail) << c.status << " " << c.body;
    EXPECT_EQ(error.event, "erli.offer.patch.response");
  }
}

// The limit counts letters, not bytes. "ż" takes two bytes in UTF-8, so the expected text holds
// 1000 bytes after the prefix; a cut at 500 bytes would keep only 250 letters.
TEST(ErliHttpError, LongMessageCutAtFiveHundredLetters) {
  std::string letters;
  for (int i = 0; i < 600; ++i) letters += "ż";
  AppError error = erli_http_error("erli.x", 500, nlohmann::json{{"message", letters}});
  std::string expected = "status=500 ";
  for (int i = 0; i < 500; ++i) expected += "ż";
  EXPECT_EQ(error.detail, expected);
}

// Slash, space, question mark, hash and percent sign are escaped, and Polish letters stay as they
// are. "#50%" becomes "%2350%25": the percent sign that comes from escaping the hash must not be
// escaped a second time, which would give "%252350%25".
TEST(ErliProductUrl, EscapesOnlyTheFiveCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b c?", "/products/a%2Fb%20c%3F"},
      {"kubek-żółty", "/products/kubek-żółty"},
      {"#50%", "/products/%2350%25"},
      {"", "/products/"},
  };
  for (const auto& [id, path] : cases)
    EXPECT_EQ(erli_product_url("https://erli.test/api", id), std::string("https://erli.test/api") + path);
}

// Stricter than the product address: "ó" is encoded byte by byte as %C3%B3, while hyphen, dot,
// underscore and tilde pass unchanged.
TEST(ErliPathSegment, EveryReservedByteEncoded) {
  EXPECT_EQ(erli_path_segment("12/34?x=1#f"), "12%2F34%3Fx%3D1%23f");
  EXPECT_EQ(erli_path_segment("zam-ó 1"), "zam-%C3%B3%201");
  EXPECT_EQ(erli_path_segment(".._~"), ".._~");
}

// A header value cannot hold a line break. For such a key erli_request_headers still returns the
// other two headers, so Accept moves to the front, while erli_command_headers returns no list at
// all. The sizes are asserted first because the indexing below relies on them.
TEST(ErliRequestHeaders, BadKeyLeavesAuthorizationOut) {
  auto good = erli_request_headers("k1");
  ASSERT_EQ(good.size(), 3u);
  EXPECT_EQ(good[0], (HttpHeader{"Authorization", "Bearer k1"}));
  EXPECT_EQ(good[1], (HttpHeader{"Accept", "application/json"}));
  EXPECT_EQ(good[2], (HttpHeader{"Content-Type", "application/json"}));
  auto bad = erli_request_headers("k1\nX-Other: 1");
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0].name, "Accept");
  EXPECT_FALSE(erli_command_headers("k1\r\n").has_value());
}

// The path plays no part, as "/other" passes. Port 443 written out equals the https default left
// out of the base, and the host is compared without regard to case. A longer host that starts with
// erli.pl, a subdomain, another port or a text that is no address gives false.
TEST(ErliSameOrigin, OnlyTheConfiguredSchemeHostAndPort) {
  const std::string base = "https://erli.pl/svc/shop-api";
  const std::pair<const char*, bool> cases[] = {
      {"https://erli.pl/svc/shop-api/shipping/parcels/1/label", true},
      {"https://erli.pl:443/other", true},
      {"https://ERLI.pl/x", true},
      {"http://erli.pl/svc/shop-api/x", false},
      {"https://erli.pl.evil.example/x", false},
      {"https://cdn.erli.pl/label.pdf", false},
      {"https://erli.pl:8443/x", false},
      {"not a url", false},
  };
  for (const auto& [url, same] : cases) EXPECT_EQ(erli_same_origin(base, url), same) << url;
  // Here the port is written in both addresses, and 4242 against 4243 is enough to make the
  // origins differ.
  EXPECT_TRUE(erli_same_origin("http://127.0.0.1:4242", "http://127.0.0.1:4242/orders/_search"));
  EXPECT_FALSE(erli_same_origin("http://127.0.0.1:4242", "http://127.0.0.1:4243/orders/_search"));
}

TEST(ErliAuthReport, OnlyRefusedKeysWithTheCutBody) {
  std::vector<std::string> reports;
  ErliServices services;
  // The account and message arrive as views, so they are copied into a string before being kept.
  services.report_auth_error = [&](std::string_view account, std::uint16_t status, std::string_view message) {
    reports.push_back(std::string(account) + "|" + std::to_string(status) + "|" + std::string(message));
  };
  // 300 letters against a cut at 180: the limit applies to the body alone, and the words before it
  // are not counted. Of the three calls below, 401 and 403 are reported and 404 is not, which
  // leaves two reports.
  std::string body(300, 'x');
  erli_report_auth_failure(services, "shop-1", "POST /shipping/parcels", 401, body);
  erli_report_auth_failure(services, "shop-1", "PATCH /orders", 403, "no");
  erli_report_auth_failure(services, "shop-1", "PATCH /orders", 404, "gone");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "shop-1|401|Erli POST /shipping/parcels zwrocilo 401: " + std::string(180, 'x'));
  EXPECT_EQ(reports[1], "shop-1|403|Erli PATCH /orders zwrocilo 403: no");
}

// Each {} takes the next text in turn, and a text left over, here "ignored", is dropped without an
// error.
TEST(ErliFill, PlaceholdersInOrder) {
  EXPECT_EQ(erli_fill("ERLI parcels {} : {}", {"500", "body"}), "ERLI parcels 500 : body");
  EXPECT_EQ(erli_fill("parse postingPoints: {}", {"bad", "ignored"}), "parse postingPoints: bad");
}

// The callbacks capture the fixture itself and are stored in its own services member, so they are
// valid as long as the test object lives.
class ErliCommandRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    services.api_base = fake.base_url();
    services.token_source = [this](std::string_view account) -> StepResult<std::string> {
      // The account "gone" plays one whose key cannot be had. Other accounts get the current value
      // of key, so assigning to key in a test changes the next request.
      if (account == "gone") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
      return key;
    };
    services.report_auth_error = [this](std::string_view account, std::uint16_t status, std::string_view message) {
      reports.push_back(std::string(account) + "|" + std::to_string(status) + "|" + std::string(message));
    };
  }
  // Sends one GET without a body for shop-1. Of the four texts, the first names the request in a
  // refused-key report, the second is the detail when no answer arrives, the third takes the
  // status and body of a refused answer, and the fourth is for a body that is not JSON.
  Result<ErliReply> points() {
    return erli_command_request(services, client, "shop-1", {"GET", "/shipping/postingPoints", std::nullopt},
                                erli_request_texts("GET /shipping/postingPoints", "ERLI postingPoints: {}",
                                                   "ERLI postingPoints {} : {}", "parse postingPoints: {}"));
  }

  // Declared first and so destroyed last, after the client that talks to it.
  fakes::ErliFake fake;
  std::string key = "erli-key";
  ErliServices services;
  HttpClient client = erli_http_client();
  std::vector<std::string> reports;
};

TEST_F(ErliCommandRequest, SendsTheKeyAndReadsTheJson) {
  fake.server().reply("GET", "/shipping/postingPoints", fakes::FakeReply::json(200, R"({"items":[1]})"));
  auto reply = points();
  ASSERT_TRUE(reply.has_value()) << reply.error().detail;
  EXPECT_EQ(reply->json["items"][0], 1);
  auto sent = fake.server().requests_to("GET", "/shipping/postingPoints");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer erli-key");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_FALSE(sent[0].header("User-Agent").has_value());
}

TEST_F(ErliCommandRequest, FailuresBecomeTheRequestTexts) {
  // The queued answers are used up in order, one for each points() call below. Each call must
  // therefore make exactly one request; a repeated attempt inside it would take the next answer
  // and shift the checks that follow.
  fake.server().enqueue("GET", "/shipping/postingPoints", fakes::FakeReply::json(401, R"({"message":"bad key"})"));
  fake.server().enqueue("GET", "/shipping/postingPoints", fakes::FakeReply::json(503, "down"));
  fake.server().enqueue("GET", "/shipping/postingPoints", fakes::FakeReply::json(200, "{not json"));
  fake.server().enqueue("GET", "/shipping/postingPoints", fakes::FakeReply::dropped());

  auto refused = points();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().key, AppErrorKey::Integration);
  EXPECT_EQ(refused.error().event, "application.error.propagated");
  EXPECT_EQ(refused.error().detail, R"(ERLI postingPoints 401 : {"message":"bad key"})");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], R"(shop-1|401|Erli GET /shipping/postingPoints zwrocilo 401: {"message":"bad key"})");

  auto down = points();
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().detail, "ERLI postingPoints 503 : down");
  EXPECT_EQ(reports.size(), 1u);  // only refused keys are reported

  auto garbled = points();
  ASSERT_FALSE(garbled.has_value());
  // Only the start is compared, because the text that fills the {} is left open here; the dropped
  // connection below is checked the same way.
  EXPECT_TRUE(garbled.error().detail.starts_with("parse postingPoints: ")) << garbled.error().detail;

  auto dropped = points();
  ASSERT_FALSE(dropped.has_value());
  EXPECT_TRUE(dropped.error().detail.starts_with("ERLI postingPoints: ")) << dropped.error().detail;
}

// Both failures come before any traffic. An error of the token source is passed on with its own
// key and is not turned into Integration, and a key with a line break fails while the
// Authorization header is built. The empty request list at the end covers both calls.
TEST_F(ErliCommandRequest, KeyAndHeaderFailuresSendNothing) {
  auto no_key = erli_command_request(services, client, "gone", {"GET", "/shipping/postingPoints", std::nullopt},
                                     erli_request_texts("GET /shipping/postingPoints", "{}", "{} {}", ""));
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error().key, AppErrorKey::MarketplaceTokenUnavailable);
  key = "bad\nkey";
  auto bad_key = points();
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().event, "integration.http.authorization_header");
  EXPECT_TRUE(fake.server().requests().empty());
}

}  // namespace
}  // namespace kx::erli
