// The compact reply writer: the number, text and nested-value rules and the
// separators between members and elements.
#include "support/json/reply_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace kx::json {
namespace {

using Json = nlohmann::json;

// Pins down the exact bytes of the compact writer: how numbers are spelled, which characters are
// escaped, what replaces malformed UTF-8 and where commas go. Number, text and value rules are
// first tested through the functions that return or append text, then through a ReplyWriter, which
// places separators as members and elements are added. Where a fixed table is not enough, random
// doubles are read back and a very deep array is written.
TEST(ReplyWriterTest, NumbersTakeTheShortestFormThatReadsBack) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The magnitude picks the form: from 1e-5 up to just below 1e16 the number is written plainly,
  // outside that with an exponent. So 0.000012 stays plain while 0.0000099 becomes 9.9e-6. Zero
  // keeps its sign, and infinities and NaN, which JSON cannot express, become null.
  const std::pair<double, const char*> cases[] = {
      {4.0, "4.0"},  // a whole value keeps ".0"
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.5, "12.5"},
      {-1234.5, "-1234.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 is not a double
      // The plain form ends just below 1e16 ...
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      // ... and at 1e-5 on the small side.
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.0000099, "9.9e-6"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e-7, "1e-7"},
      {-1.23e-18, "-1.23e-18"},
      {5e-324, "5e-324"},  // the smallest subnormal
      {kInfinity, "null"},
      {-kInfinity, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_number_text(value), text) << value;
}

TEST(ReplyWriterTest, NumbersReadBackAsTheSameDouble) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(20240501);
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting random bits spreads the values over the whole range of exponents, tiny and
    // huge, which a uniform distribution over an interval would not do.
    double value = std::bit_cast<double>(random());
    // Bit patterns for infinities and NaN are left out because they are written as null and have
    // no number to read back.
    if (!std::isfinite(value)) continue;
    std::string text = json_number_text(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // Always a JSON number with a fraction or an exponent: never read as an integer.
    EXPECT_TRUE(Json::parse(text).is_number_float()) << text;
  }
}

TEST(ReplyWriterTest, TextsEscapeOnlyQuotesBackslashesAndControlBytes) {
  std::string out;
  append_json_string(out, "a\"b\\c\b\t\n\f\r\x01\x1f\x7f/\u0105\u0119 \U0001F4E6");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\u0105\u0119 \U0001F4E6\"");
  out.clear();
  // The explicit length is needed: built from the pointer alone, the view would end at the zero
  // byte and be empty.
  append_json_string(out, std::string_view("\0x", 2));
  EXPECT_EQ(out, "\"\\u0000x\"");
}

TEST(ReplyWriterTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Some literals are split because a hex escape takes in following hex digits: "\xffb" would be
  // read as one escape. A cut but valid prefix gives one replacement, while bytes that cannot
  // start or continue a sequence give one each.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\xff"
       "b",
       "\"a\uFFFDb\""},
      {"\xe2\x82", "\"\uFFFD\""},  // cut short: one for the whole prefix
      {"\xe2\x82"
       "A",
       "\"\uFFFDA\""},
      {"\xf0\x9f\x98", "\"\uFFFD\""},
      {"\xc0\xaf", "\"\uFFFD\uFFFD\""},                      // overlong: no lead byte at all
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},            // a surrogate
      {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // above U+10FFFF
      {"\x80", "\"\uFFFD\""},
  };
  for (const auto& [input, expected] : cases) {
    // A new string for each row, since append_json_string adds to what is already there.
    std::string out;
    append_json_string(out, input);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(Json::accept(out)) << out;
  }
}

TEST(ReplyWriterTest, MembersAndElementsGetTheirSeparators) {
  ReplyWriter out;
  out.begin_object();
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
  // even with a minus sign in front.
  json_entry_i64(out, "id", -9223372036854775807 - 1);
  // An empty optional still writes its key, with null, so the set of keys does not depend on the
  // values.
  json_map_entry_opt_str(out, "note", std::nullopt);
  out.key("list");
  out.begin_array();
  out.begin_object();
  json_entry_bool(out, "a", true);
  out.end_object();
  out.begin_object();
  out.end_object();
  out.begin_array();
  out.end_array();
  out.unsigned_integer(18446744073709551615u);
  out.end_array();
  json_entry_opt_f64(out, "rate", std::nullopt);
  // The optional holds a value here, but NaN is written as null too, so the text is the same as
  // for an empty one.
  json_entry_opt_f64(out, "nan", std::nan(""));
  json_entry_opt_f64(out, "four", 4.0);
  json_entry_opt_bool(out, "flag", std::nullopt);
  json_entry_opt_i64(out, "count", 0);
  json_entry_copies(out, 65535);
  // Passed in the order b, a, all and written as a, all, b.
  json_entry_counts(out, "counts", {{"b", 2}, {"a", 1}, {"all", 3}});
  out.end_object();
  EXPECT_EQ(out.text(), R"({"id":-9223372036854775808,"note":null,"list":[{"a":true},{},[],18446744073709551615],)"
                        R"("rate":null,"nan":null,"four":4.0,"flag":null,"count":0,"copies":65535,)"
                        R"("counts":{"a":1,"all":3,"b":2}})");
}

TEST(ReplyWriterTest, JsonValuesAreWrittenWithSortedKeysAndTheNumberRule) {
  Json value = Json::parse(R"({"b":1,"a":[2.0,{"d":null,"c":"x\u0001"}],"\u00e9":true,"Z":-0.0,
                               "big":18446744073709551615,"small":-5,"half":0.5,"e":1e300})");
  ReplyWriter out;
  out.begin_object();
  json_entry_value(out, "payload", value);
  json_entry_value(out, "none", nullptr);
  out.end_object();
  EXPECT_EQ(out.text(),
            "{\"payload\":{\"Z\":-0.0,\"a\":[2.0,{\"c\":\"x\\u0001\",\"d\":null}],\"b\":1,"
            "\"big\":18446744073709551615,\"e\":1e300,\"half\":0.5,\"small\":-5,\"\u00e9\":true},"
            "\"none\":null}");
}

TEST(ReplyWriterTest, DeeplyNestedValuesAreWrittenWithoutRecursion) {
  // Deep enough that a writer using a call frame for each level would risk running out of stack.
  constexpr int kDepth = 200000;
  Json value = Json::array();
  // Starts at 1 because the innermost array already exists, which makes exactly kDepth brackets on
  // each side. Moving the value avoids copying the whole nest at each step.
  for (int i = 1; i < kDepth; ++i) value = Json::array({std::move(value)});
  std::string out;
  append_json_value(out, value);
  EXPECT_EQ(out, std::string(kDepth, '[') + std::string(kDepth, ']'));
}

}  // namespace
}  // namespace kx::json
