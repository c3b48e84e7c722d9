/*
 * Checks lower-casing, decoding and trimming of UTF-8 text against fixed tables, including
 * malformed bytes and white space beyond ASCII.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kx {
namespace {

TEST(Unicode, LowerCaseTable) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {
      {"ĄĆĘŁŃÓŚŹŻ", "ąćęłńóśźż"},  // Polish letters
      {"Żółta ŁÓDŹ", "żółta łódź"},
      {"ÀÉÎÕÜÝÞ", "àéîõüýþ"},  // Latin-1
      {"ΑΒΓ ΣΩ", "αβγ σω"},    // Greek (no final-sigma rule)
      {"ПРИВЕТ", "привет"},    // Cyrillic
      {"İ", "i"},              // simple mapping
      {"ǅ", "ǆ"},              // title-case digraph
      {"ＡＢＣ", "ａｂｃ"},    // full-width
      {"ß 1-2_x", "ß 1-2_x"},  // nothing to change
      {"\xff"
       "A\xc3",
       "\xff"
       "a\xc3"},  // invalid bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_lower(c.text), c.lower) << c.text;
}

TEST(Unicode, LowerCaseIgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(utf8_to_lower("ĄB"), "ąb");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(utf8_to_lower("ĄB"), "ąb");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Unicode, DecodeRefusesMalformedSequences) {
  // In order: an overlong form, a surrogate, a value above U+10FFFF, a sequence cut short and a
  // lone continuation byte.
  const char* malformed[] = {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"};
  for (const char* text : malformed) {
    size_t at = 0;
    EXPECT_EQ(utf8_decode_next(text, at), std::nullopt) << text;
    // A refusal moves on by one byte whatever the sequence's length, so a loop over bad text still
    // advances.
    EXPECT_EQ(at, 1u);
  }
  size_t at = 0;
  EXPECT_EQ(utf8_decode_next("\xf0\x9f\x98\x80", at), U'\U0001F600');
  EXPECT_EQ(at, 4u);
}

TEST(Unicode, TrimTable) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not white space
      {" \xc2\x85 ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_trim(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace kx
