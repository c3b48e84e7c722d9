/*
 * Checks z85_encode and z85_decode against fixed pairs in both directions, then a round trip, then
 * input that must yield nullopt.
 */
#include "support/z85.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct VectorCase {
  Bytes bytes;
  const char* text;
};

TEST(Z85, KnownVectors) {
  const VectorCase cases[] = {
      {{}, ""},
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // the encoding's own example
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // the largest group
      {{0x00, 0x00, 0x00, 0x55}, "00010"},  // 85 -> second-lowest digit
      {{0x00, 0x00, 0x00, 0x54}, "0000#"},  // 84 -> the last character of the alphabet
  };
  for (const auto& c : cases) {
    // Wrapping the expected value in an optional makes the empty row demand a present but empty
    // result, not nullopt.
    EXPECT_EQ(z85_encode(c.bytes), std::optional<std::string>(c.text)) << c.text;
    EXPECT_EQ(z85_decode(c.text), std::optional<Bytes>(c.bytes)) << c.text;
  }
}

TEST(Z85, SixteenBytesBecomeTwentyCharacters) {
  Bytes key(16);
  // The cast wraps modulo 256: index 15 gives 258, stored as 2.
  for (size_t index = 0; index < key.size(); ++index) key[index] = static_cast<std::uint8_t>(index * 17 + 3);
  auto text = z85_encode(key);
  // Ends the test on nullopt, since the lines below dereference text.
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(z85_decode(*text), key);
}

TEST(Z85, RefusesPartialGroupsAndForeignText) {
  // Four bytes map to five characters, so three bytes or four characters are refused.
  EXPECT_EQ(z85_encode(Bytes{1, 2, 3}), std::nullopt);
  EXPECT_EQ(z85_decode("0000"), std::nullopt);
  EXPECT_EQ(z85_decode("0000~"), std::nullopt);  // '~' is not in the alphabet
  EXPECT_EQ(z85_decode("0000 "), std::nullopt);
  EXPECT_EQ(z85_decode("%nSc1"), std::nullopt);  // one past 2^32 - 1
}

}  // namespace
}  // namespace kx
