// Reply bodies taken as text: broken UTF-8 replaced, never refused.
#include "support/json/reply_text.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::json {
namespace {

TEST(ReplyTextTest, MalformedSequencesBecomeReplacementCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"zażółć", "zażółć"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3(", "\xEF\xBF\xBD("},                                // cut two-byte sequence
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // one maximal subpart at the end
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: every byte
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: every byte
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(reply_text(body), text);
}

TEST(ReplyTextTest, TextOfABrokenReplyStillReads) {
  std::string body =
      "[\"Kub\xEA"
      "k\"]";
  EXPECT_FALSE(from_bytes<std::vector<std::string>>(body));
  auto list = from_text<std::vector<std::string>>(reply_text(body));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)[0], "Kub\xEF\xBF\xBDk");
}

TEST(ReplyTextTest, PrefixStopsBeforeACutCharacter) {
  EXPECT_EQ(text_prefix("abc", 200), "abc");
  EXPECT_EQ(text_prefix("abcdef", 3), "abc");
  EXPECT_EQ(text_prefix("ab\xC5\x82"
                        "c",
                        3),
            "ab");  // "ł" would be cut
  EXPECT_EQ(text_prefix("ab\xC5\x82"
                        "c",
                        4),
            "ab\xC5\x82");
}

}  // namespace
}  // namespace kx::json
