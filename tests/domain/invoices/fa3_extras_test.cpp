// The FA(3) extras stored with an invoice: both records refuse undeclared keys.
#include "domain/invoices/fa3_extras.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::invoices {
namespace {

// Parses JSON text into the two extras records and compares either the value or the exact error
// text. Each record is accepted as an object or as an array of its fields in order, and the error
// cases pin the column where the parser stops. outcome turns a parse into one string, so input
// that wrongly parses shows up as "ok" against the expected message.
template <class T>
std::string outcome(std::string_view text) {
  auto result = json::from_text<T>(text);
  return result ? "ok" : result.error();
}

TEST(Fa3ExtrasTest, AdditionalDescriptions) {
  auto list = json::from_text<std::vector<AdditionalDescription>>(
      R"([{"key":"Zamówienie","value":"A-17"},["Magazyn","Łódź"]])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<AdditionalDescription>{{"Zamówienie", "A-17"}, {"Magazyn", "Łódź"}}));
  EXPECT_TRUE(json::from_text<std::vector<AdditionalDescription>>("[]")->empty());

  // Columns count from 1 and point at the last character read: in the first case the closing quote
  // of "note" is character 30, so the error comes before the nested object is read. A missing
  // field is reported at the closing brace, as at column 3 for [{}].
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"key":"k","value":"v","note":{"x":1}}])",
       "unknown field `note`, expected `key` or `value` at line 1 column 30"},
      {R"([{"Key":"k","value":"v"}])", "unknown field `Key`, expected `key` or `value` at line 1 column 7"},
      {R"([{"value":"v"}])", "missing field `key` at line 1 column 14"},
      {R"([{}])", "missing field `key` at line 1 column 3"},
      {R"([{"key":"k"}])", "missing field `value` at line 1 column 12"},
      {R"([{"key":null,"value":"v"}])", "invalid type: null, expected a string at line 1 column 12"},
      {R"([{"key":1,"value":"v"}])", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"([{"key":"a","key":"b","value":"v"}])", "duplicate field `key` at line 1 column 17"},
      {R"([["k"]])", "invalid length 1, expected struct AdditionalDescription with 2 elements at line 1 column 6"},
  };
  for (const auto& [input, message] : cases)
    EXPECT_EQ(outcome<std::vector<AdditionalDescription>>(input), message) << input;
}

TEST(Fa3ExtrasTest, StoredExtras) {
  EXPECT_EQ(*json::from_text<AdvancedFa3Data>("{}"), AdvancedFa3Data{});
  auto data = json::from_text<AdvancedFa3Data>(R"({"footer":"Dziękujemy","additionalDescriptions":[["a","b"]]})");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, (AdvancedFa3Data{{{"a", "b"}}, "Dziękujemy"}));
  // An empty list and a null footer equal the defaults that {} gives.
  EXPECT_EQ(*json::from_text<AdvancedFa3Data>(R"([[],null])"), AdvancedFa3Data{});
  EXPECT_EQ(outcome<AdvancedFa3Data>(R"({"footer":"x","extra":1})"),
            "unknown field `extra`, expected `additionalDescriptions` or `footer` at line 1 column 21");
  EXPECT_EQ(outcome<AdvancedFa3Data>(""), "EOF while parsing a value at line 1 column 0");
  // A null footer still counts as given, so the second one is a duplicate.
  EXPECT_EQ(outcome<AdvancedFa3Data>(R"({"footer":null,"footer":"x"})"),
            "duplicate field `footer` at line 1 column 23");
}

}  // namespace
}  // namespace kx::invoices
