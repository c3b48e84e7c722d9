#include "support/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

// The two quoting styles differ only in NUL and DEL; each keeps the text its
// readers (messages, AppError's debugging form) already see.
TEST(TextEscape, QuoteTable) {
  struct Case {
    std::string text;
    std::string message;    // kMessageQuote
    std::string app_error;  // kAppErrorDebugQuote
  };
  const Case cases[] = {
      {"plain", "\"plain\"", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {std::string("\0", 1), R"("\0")", R"("\u{0}")"},
      {"\x01\x1f", R"("\u{1}\u{1f}")", R"("\u{1}\u{1f}")"},
      {"\x7f", R"("\u{7f}")", "\"\x7f\""},
      {"\x08\x0c", R"("\u{8}\u{c}")", R"("\u{8}\u{c}")"},     // no \b or \f shorthand
      {"zażółć \xff", "\"zażółć \xff\"", "\"zażółć \xff\""},  // bytes >= 0x80 pass through
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_escaped(c.text, kMessageQuote), c.message) << ::testing::PrintToString(c.text);
    EXPECT_EQ(quoted_escaped(c.text, kAppErrorDebugQuote), c.app_error) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace kx
