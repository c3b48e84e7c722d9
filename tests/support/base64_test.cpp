#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// RFC 4648 section 10, plus bytes whose encoding differs between the
// alphabets (0xFB 0xFF encodes to "+/8" or "-_8").
TEST(Base64, EncodeTableRoundTrips) {
  struct Case {
    std::string bytes;
    Base64 variant;
    std::string text;
  };
  const Case cases[] = {
      {"", Base64::standard, ""},
      {"f", Base64::standard, "Zg=="},
      {"fo", Base64::standard, "Zm8="},
      {"foo", Base64::standard, "Zm9v"},
      {"foob", Base64::standard, "Zm9vYg=="},
      {"fooba", Base64::standard, "Zm9vYmE="},
      {"foobar", Base64::standard, "Zm9vYmFy"},
      {"f", Base64::standard_unpadded, "Zg"},
      {"\xFB\xFF", Base64::standard, "+/8="},
      {"\xFB\xFF", Base64::url, "-_8="},
      {"\xFB\xFF", Base64::url_unpadded, "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes, c.variant), c.text) << c.bytes;
    auto decoded = base64_decode(c.text, c.variant);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(text_of(*decoded), c.bytes) << c.text;
  }
}

TEST(Base64, DecodeRefusesAnythingButOneWholeEncoding) {
  struct Case {
    std::string text;
    Base64 variant;
  };
  const Case cases[] = {
      {"Zg", Base64::standard},                                      // padding missing
      {"Zg==", Base64::url_unpadded},                                // padding where the variant has none
      {"Zh==", Base64::standard},                                    // non-zero unused bits
      {"Zh", Base64::url_unpadded},   {"Z", Base64::url_unpadded},   // one character is no byte
      {"-_8=", Base64::standard},                                    // the other alphabet
      {"+/8", Base64::url_unpadded},  {"Zm9v\n", Base64::standard},  // nothing ignored unless asked
      {"Zg==Zg==", Base64::standard},                                // text after the padding
  };
  for (const auto& c : cases) EXPECT_FALSE(base64_decode(c.text, c.variant)) << c.text;
}

TEST(Base64, DecodeSkipsTheCharactersNamedIgnorable) {
  auto decoded = base64_decode("Zm9v\r\nYmFy\n", Base64::standard, "\r\n");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text_of(*decoded), "foobar");
  EXPECT_FALSE(base64_decode("Zm9v YmFy", Base64::standard, "\r\n"));
}

}  // namespace
}  // namespace kx
