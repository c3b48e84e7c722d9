#include "support/bounded_text.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(BoundedText, KeepsTheBoundAtAWholeCharacterAndNamesTheWholeSize) {
  const struct {
    std::string text;
    size_t limit;
    std::string expected;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},  // exactly the bound: unchanged, no mark
      {"abcde", 4, "abcd\xE2\x80\xA6(5 bytes)"},
      // "ą" is two bytes: a bound inside it keeps the character out.
      {"ab\xC4\x85z", 3, "ab\xE2\x80\xA6(5 bytes)"},
      {"ab\xC4\x85z", 4, "ab\xC4\x85\xE2\x80\xA6(5 bytes)"},
      {std::string(20000, 'x'), kTextBound, std::string(kTextBound, 'x') + "\xE2\x80\xA6(20000 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(bounded_text(c.text, c.limit), c.expected) << c.text;
}

TEST(BoundedText, AHeadOfALongerTextIsMarkedEvenWithinTheBound) {
  EXPECT_EQ(bounded_head("abc", 3, 8), "abc");
  EXPECT_EQ(bounded_head("abc", 900, 8), "abc\xE2\x80\xA6(900 bytes)");
  EXPECT_EQ(bounded_head("abcdefghij", 900, 4), "abcd\xE2\x80\xA6(900 bytes)");
}

TEST(EscapeControlBytes, EveryControlByteIsSpelledOutAndNothingElseChanges) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain text: a=1 \"q\" \\n stays", "plain text: a=1 \"q\" \\n stays"},
      {"one\r\n[2026] [ERROR] forged: line", "one\\r\\n[2026] [ERROR] forged: line"},
      {std::string("nul\0tab\tesc\x1b"
                   "del\x7f",
                   16),
       "nul\\x00tab\\x09esc\\x1bdel\\x7f"},
      {"z\xC5\xBC\xC3\xB3\xC5\x82w", "z\xC5\xBC\xC3\xB3\xC5\x82w"},  // UTF-8 passes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_control_bytes(c.text), c.expected);
    EXPECT_FALSE(has_control_bytes(escape_control_bytes(c.text)));
  }
}

}  // namespace
}  // namespace kx
