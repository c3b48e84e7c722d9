// Syntax of JSON documents read from bytes and texts: the scanner's messages
// with their positions, strings and UTF-8, numbers, nesting depth.
#include <gtest/gtest.h>

#include <string>

#include "support/json/json.h"

namespace kx::json {
namespace {

using Value = nlohmann::json;

// Folds both outcomes into one string, so a table row can expect either "ok" or the exact message
// with its position.
std::string failure(std::string_view text) {
  auto result = from_bytes<Value>(text);
  return result ? "ok" : result.error();
}

// The input goes to the scanner as a C string, so its length ends at the first zero byte. A raw
// NUL can't be tested through this table.
struct SyntaxCase {
  const char* input;
  const char* message;
};

// The column is the count of bytes of the line read when scanning stopped. At the end of input
// that is all of them: "[1" gives 2. A byte that doesn't fit counts itself: in "[1 2]" the '2' is
// the fourth byte, so column 4. Bad surrogates are reported at the last hex digit of the escape
// that settles it, which is 7 for one escape and 13 for two.
TEST(ScannerTest, SyntaxFailuresNameThePlaceWhereReadingStopped) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[x]", "expected value at line 1 column 2"},
      {"[tru]", "invalid literal at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "invalid unicode code point at line 1 column 13"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      // Lines count line feeds; columns count bytes of the current line.
      {"{\n  \"a\": [1,\n        2,,]\n}", "expected value at line 3 column 11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.input), c.message) << c.input;
  }
}

// All four JSON blanks stand on both sides. Those after the document must be skipped before the
// check for trailing characters.
TEST(ScannerTest, BlanksAroundTheDocumentAreAllowed) { EXPECT_EQ(failure(" \t\r\n{\"a\": [1, 2]} \n\t"), "ok"); }

TEST(ScannerTest, StringsDecodeEscapesAndSurrogatePairs) {
  // The raw literal hands the backslashes to the scanner undecoded. The pair D83D DE00 joins as
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is the four bytes F0 9F 98 80 in UTF-8.
  auto value = from_bytes<std::string>(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00f3\u20AC\uD83D\uDE00")");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, "a\"b\\c/d\b\f\n\r\tA\xC3\xB3\xE2\x82\xAC\xF0\x9F\x98\x80");
  // An escaped NUL is a character of the text like any other.
  auto nul = from_bytes<std::string>(R"("x\u0000y")");
  ASSERT_TRUE(nul);
  // The length is given because the constructor from a C string would stop at the NUL and expect
  // just "x".
  EXPECT_EQ(*nul, std::string("x\0y", 3));
}

// The column names the first byte that cannot stand where it is, not the start of the sequence. FF
// is refused as a lead, at column 2. E0 is a valid lead, so its bad second byte 80 is reported at
// column 3. Input that ends inside a sequence is an unfinished string, not bad UTF-8.
TEST(ScannerTest, Utf8InsideStringsIsChecked) {
  const SyntaxCase cases[] = {
      {"\"zażółć\"", "ok"},
      {"\"\xF0\x9F\x98\x80\"", "ok"},                                          // U+1F600
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},              // never a lead byte
      {"\"\x80\"", "invalid UTF-8 in string at line 1 column 2"},              // lone continuation
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},          // overlong '/'
      {"\"\xE0\x80\xAF\"", "invalid UTF-8 in string at line 1 column 3"},      // overlong
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 3"},      // surrogate D800
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 3"},  // above U+10FFFF
      {"\"\xC3(\"", "invalid UTF-8 in string at line 1 column 3"},             // cut sequence
      {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
      // Keys and skipped values are checked too.
      {"{\"\xFF\":1}", "invalid UTF-8 in string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.input), c.message) << c.input;
  }
}

TEST(ScannerTest, NestingDeeperThan128IsRefused) {
  // The brackets are balanced, so depth is the one thing that can make the text fail.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(failure(nested(128)), "ok");
  // The refusal comes at the 129th opening bracket, before any closing one is read.
  EXPECT_EQ(failure(nested(129)), "recursion limit exceeded at line 1 column 129");
  // Lists of records count their own brackets.
  auto list = from_bytes<std::vector<std::string>>("[" + nested(128) + "]");
  // The element has the wrong type at its first bracket, so this error comes at column 2, long
  // before depth could matter.
  EXPECT_EQ(list.error(), "invalid type: sequence, expected a string at line 1 column 2");
  auto values = from_bytes<std::vector<Value>>("[" + nested(128) + "]");
  // The outer bracket is level 1, so the 128th inner bracket is level 129 and stands at column
  // 129.
  EXPECT_EQ(values.error(), "recursion limit exceeded at line 1 column 129");
}

// Integers stay integers while they fit 64 bits, and a fraction or an exponent makes a floating
// number. The indexes below follow the order of the array in the text.
TEST(ScannerTest, NumbersKeepTheirKind) {
  auto value = from_bytes<Value>(
      "[0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
      "-9223372036854775809, 2.5, 1e2, 1E-2, 1e-400, -1e-400, 0.0001e300]");
  ASSERT_TRUE(value) << value.error();
  const auto& array = *value;
  EXPECT_TRUE(array[0].is_number_unsigned());
  // True for signed and unsigned storage alike, so this rules out just the floating kind for -0.
  EXPECT_TRUE(array[1].is_number_integer());
  // Read as an integer because a double can't hold this value exactly; it would round to 2^64.
  EXPECT_EQ(array[2].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(array[3].is_number_float());  // beyond 64 bits: a floating number
  EXPECT_EQ(array[4].get<std::int64_t>(), INT64_MIN);
  // One below INT64_MIN, so it falls over to floating like 2^64 above.
  EXPECT_TRUE(array[5].is_number_float());
  EXPECT_EQ(array[6].get<double>(), 2.5);
  EXPECT_TRUE(array[7].is_number_float());
  EXPECT_EQ(array[7].get<double>(), 100.0);
  EXPECT_EQ(array[8].get<double>(), 0.01);
  // Underflow is accepted, unlike overflow: 1e400 is an error in the syntax table.
  EXPECT_EQ(array[9].get<double>(), 0.0);  // too small rounds to zero
  EXPECT_EQ(array[10].get<double>(), 0.0);
  // The digits and the exponent are taken together: 1e-4 times 1e300.
  EXPECT_EQ(array[11].get<double>(), 1e296);
}

TEST(ScannerTest, GenericValuesMatchTheTreeParserAndKeepTheLastRepeatedKey) {
  const char* documents[] = {
      R"({"b": [1, 2.5, "x", null, true, false], "a": {"c": {}}, "d": []})",
      R"([{"k": 1, "k": 2}])",
      R"("\u00e9\ud83d\ude00")",
      "-12.75e-3",
  };
  for (const char* document : documents) {
    auto ours = from_bytes<Value>(document);
    ASSERT_TRUE(ours) << ours.error();
    // nlohmann's == treats 5 and 5.0 as equal, so this checks structure and values; the kinds of
    // numbers are pinned by the test above.
    EXPECT_EQ(*ours, Value::parse(document)) << document;
  }
  // States the winner outright, so the rule for repeated keys doesn't rest on what the tree parser
  // does.
  EXPECT_EQ((*from_bytes<Value>(R"({"k": 1, "k": 2})"))["k"], 2);
}

}  // namespace
}  // namespace kx::json
