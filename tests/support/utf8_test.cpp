#include "support/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kx {
namespace {

// The step over one sequence: its length when well-formed, else the negated
// length of the maximal ill-formed subpart (what one U+FFFD replaces).
TEST(Utf8, SequenceStepTable) {
  struct Case {
    std::string text;
    int step;
  };
  const Case cases[] = {
      {"A", 1},
      {"\xC5\x82", 2},           // ł
      {"\xE2\x82\xAC", 3},       // €
      {"\xF0\x9F\x98\x80", 4},   // U+1F600
      {"\xF4\x8F\xBF\xBF", 4},   // U+10FFFF, the last scalar value
      {"\x80", -1},              // a lone continuation byte
      {"\xC0\xAF", -1},          // C0/C1 begin only overlong forms
      {"\xF5\x80\x80\x80", -1},  // F5..FF begin nothing
      {"\xE0\x80\x80", -1},      // overlong: refused at the second byte
      {"\xED\xA0\x80", -1},      // a surrogate: refused at the second byte
      {"\xF4\x90\x80\x80", -1},  // above U+10FFFF
      {"\xE2\x82", -2},          // cut short by the end of the text
      {"\xE2\x82"
       "A",
       -2},  // broken by the third byte
      {"\xF0\x9F\x98", -3},
      {"\xF0\x9F\x98"
       "A",
       -3},
      {"\xC5", -1},  // a lead byte, then the end
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence(c.text, 0), c.step) << ::testing::PrintToString(c.text);
}

// Whether a sequence is well-formed, by decoding it and checking the value's
// range: the form the decoders had before they shared the step.
int reference_length(const unsigned char* bytes, std::size_t size) {
  unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint32_t point;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, point = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, point = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, point = lead & 0x07;
  else
    return 0;
  if (length > size) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    point = (point << 6) | (bytes[i] & 0x3F);
  }
  if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
      (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return static_cast<int>(length);
}

// Every window of up to four bytes drawn from the edges of the ranges: the
// step, the decoder and the validity check agree with the reference.
TEST(Utf8, StepAgreesWithDecodingAndRangeChecks) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  constexpr std::size_t kCount = sizeof edges;
  for (std::size_t size = 1; size <= 4; ++size) {
    std::size_t windows = 1;
    for (std::size_t i = 0; i < size; ++i) windows *= kCount;
    for (std::size_t n = 0; n < windows; ++n) {
      unsigned char bytes[4];
      for (std::size_t i = 0, rest = n; i < size; ++i, rest /= kCount) bytes[i] = edges[rest % kCount];
      std::string text(reinterpret_cast<const char*>(bytes), size);
      int expected = reference_length(bytes, size);
      int step = utf8_sequence(text, 0);
      ASSERT_EQ(step > 0 ? step : 0, expected) << ::testing::PrintToString(text);
      std::size_t at = 0;
      auto decoded = utf8_decode_next(text, at);
      ASSERT_EQ(decoded.has_value(), expected > 0);
      ASSERT_EQ(at, expected > 0 ? static_cast<std::size_t>(expected) : 1u);
      if (decoded) {
        std::string encoded;
        utf8_append(encoded, *decoded);
        ASSERT_EQ(encoded, text.substr(0, at));  // decoding and encoding round-trip
      }
      ASSERT_EQ(is_valid_utf8(text),
                expected == static_cast<int>(size) ||
                    (expected > 0 && is_valid_utf8(text.substr(static_cast<std::size_t>(expected)))));
    }
  }
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string prefix;
  };
  const Case cases[] = {
      {"abc", 200, "abc"},
      {"abcdef", 3, "abc"},
      {"ab\xC5\x82"
       "c",
       3, "ab"},  // "ł" would be cut
      {"ab\xC5\x82"
       "c",
       4, "ab\xC5\x82"},
      {"\xF0\x9F\x98\x80", 3, ""},  // nothing whole fits
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.limit), c.prefix) << c.text;
}

// Characters, not bytes; a byte that begins no well-formed sequence is one
// character and stays as it is.
TEST(Utf8, FirstCharsCountsCodePoints) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string first;
  };
  const Case cases[] = {
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 4, "za\xC5\xBC\xC3\xB3"},  // zażółć
      {"\xF0\x9F\x98\x80"
       "a",
       1, "\xF0\x9F\x98\x80"},  // four bytes, one character
      {"\x80\x80"
       "a",
       1, "\x80"},  // lone continuation bytes: one each
      {"\x80\x80"
       "a",
       3,
       "\x80\x80"
       "a"},
      {"a\xFF"
       "b",
       2, "a\xFF"},  // a byte that begins nothing
      {"\xE2\x82"
       "A",
       1, "\xE2"},  // a cut sequence: byte by byte
      {"\xE2\x82"
       "A",
       2, "\xE2\x82"},
      {"\xED\xA0\x80"
       "z",
       3, "\xED\xA0\x80"},  // a surrogate is three bytes, three characters
      {"\xC5", 1, "\xC5"},  // a lead byte, then the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_first_chars(c.text, c.count), c.first) << ::testing::PrintToString(c.text) << " " << c.count;
}

}  // namespace
}  // namespace kx
