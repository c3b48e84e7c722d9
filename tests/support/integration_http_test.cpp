/*
 * Checks the helpers that integrations use to build HTTP requests: the client with its fixed time
 * limit, the list of headers, the client identification and two percent-encoders. Header building
 * either returns the whole list in a fixed order or fails with an error whose event names the
 * header at fault, and the same event is written to the log. The two encoders differ on purpose in
 * what they leave alone, so each has its own table.
 */
#include "support/integration_http.h"

#include <gtest/gtest.h>

#include "support/log.h"
#include "support/settings.h"

namespace kx {
namespace {

TEST(IntegrationHttp, ClientHasTheFixedTimeOut) {
  auto client = integration_http_client();
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->options().timeout, std::chrono::milliseconds(45000));
}

TEST(IntegrationHttp, HeadersInOrder) {
  auto all = integration_http_headers("tok", "application/vnd.allegro.public.v1+json", "application/json",
                                      "kartonix/1.0.0 (+https://maker.example/allegro-api-info/)");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<HttpHeader>{
                      {"Authorization", "Bearer tok"},
                      {"Accept", "application/vnd.allegro.public.v1+json"},
                      {"Content-Type", "application/json"},
                      {"User-Agent", "kartonix/1.0.0 (+https://maker.example/allegro-api-info/)"},
                  }));
  // An empty token is still a valid header; no optional ones gives exactly two.
  auto two = integration_http_headers("", "application/json", std::nullopt, std::nullopt);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, (std::vector<HttpHeader>{{"Authorization", "Bearer "}, {"Accept", "application/json"}}));
  // Tabs and bytes of 128 or more are allowed.
  EXPECT_TRUE(integration_http_headers("a\tb\xc5\x82", "x", std::nullopt, std::nullopt).has_value());
}

TEST(IntegrationHttp, InvalidHeaderValuesFailWithTheirRowsKey) {
  struct Case {
    std::string token, accept;
    std::optional<std::string> content_type, agent;
    std::string_view event;
  };
  // The bad characters are CR LF, LF, 0x01, DEL and NUL. The agent string is given its length of 6
  // because the NUL would otherwise end it and leave a valid value.
  const Case cases[] = {
      {"tok\r\nX-Evil: 1", "a", std::nullopt, std::nullopt, "integration.http.authorization_header"},
      {"tok", "a\n", "bad\x01", std::nullopt, "integration.http.accept_header"},  // first invalid row wins
      {"tok", "a", "text/plain\x7f", std::nullopt, "integration.http.content_type_header"},
      {"tok", "a", std::nullopt, std::string("agent\0", 6), "integration.http.user_agent_header"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the newest entry cannot be left over from the previous one.
    dev_log_clear();
    auto headers = integration_http_headers(c.token, c.accept, c.content_type, c.agent);
    ASSERT_FALSE(headers.has_value()) << c.event;
    EXPECT_EQ(headers.error().key, AppErrorKey::Integration);
    EXPECT_EQ(headers.error().event, c.event);
    EXPECT_EQ(headers.error().detail, "failed to parse header value");
    EXPECT_EQ(dev_log_newest(1).at(0).target, c.event);
  }
}

TEST(IntegrationHttp, ClientIdentificationUsesTheMakerSetting) {
  // The setting ends in a slash and the expected text has a single slash before the path, so the
  // two are joined without doubling it.
  auto settings = AppSettings::from_environment({{"KARTONIX_MAKER_SITE_URL", "https://maker.example/"}});
  EXPECT_EQ(integration_client_identification(settings), "kartonix/1.0.0 (+https://maker.example/allegro-api-info/)");
}

TEST(IntegrationHttp, PercentEncodeUrlComponent) {
  struct Case {
    std::string_view text, encoded;
  };
  // Letters, digits and - . _ ~ stay as they are; everything else is encoded byte by byte in
  // upper-case hex. "ł" is the two UTF-8 bytes C5 82, hence "%C5%82".
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"*'()+", "%2A%27%28%29%2B"},
      {"a b&c=d/e?f#g%", "a%20b%26c%3Dd%2Fe%3Ff%23g%25"},
      {"ł", "%C5%82"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_url_component(c.text), c.encoded) << c.text;
}

TEST(IntegrationHttp, EscapeUrlPathSegment) {
  struct Case {
    char32_t character;
    std::string_view escaped;
  };
  // Here &, =, + and letters outside ASCII pass through unchanged. The percent sign is escaped
  // too, so text that is already encoded would be encoded a second time.
  const Case cases[] = {{U' ', "%20"}, {U'/', "%2F"}, {U'#', "%23"}, {U'%', "%25"}, {U'?', "%3F"},
                        {U'&', "&"},   {U'=', "="},   {U'+', "+"},   {U'ż', "ż"},   {U'a', "a"}};
  for (const auto& c : cases) EXPECT_EQ(escape_url_path_segment(c.character), c.escaped);
  EXPECT_EQ(escape_url_path_segment_text("żółw 1/2?#"), "żółw%201%2F2%3F%23");
}

}  // namespace
}  // namespace kx
