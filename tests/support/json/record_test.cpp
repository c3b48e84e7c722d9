// Records read by their declarations from the two kinds of source: value
// types, presence rules, duplicates, array forms, closed records, kept keys
// and unit enumerations, with the messages of each failure.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/json/json.h"

namespace probe {

// Reads short JSON inputs into sample records and compares the value, or the exact failure
// message, with what is expected. Each sample type in probe has a json_record or json_enum
// overload tagged with std::type_identity, so argument-dependent lookup finds it through the
// type's own namespace. Two helpers send one input through from_text and, after nlohmann has
// parsed it, through from_argument, and flatten both outcomes to a string. Text failures end in a
// line and column and tree failures do not; a few outcomes also differ because the parsed tree has
// already merged duplicate keys and sorted the rest.
template <class T>
struct Box {
  // The braces value-initialise T, so a number or a boolean starts at zero or false instead of
  // holding an indeterminate value.
  T value{};
};
template <class T>
constexpr auto json_record(std::type_identity<Box<T>>) {
  using namespace kx::json;
  return record<Box<T>>("Box", field("value", &Box<T>::value));
}

// An optional member may be absent from the object form, so {"id":"a"} reads, while {"note":"n"}
// fails on the missing id. The same record also reads from an array such as ["x",null].
struct Inner {
  std::string id;
  std::optional<std::string> note;
  // Needed by the tests that compare a whole optional<Inner> with an expected Inner.
  bool operator==(const Inner&) const = default;
};
constexpr auto json_record(std::type_identity<Inner>) {
  using namespace kx::json;
  return record<Inner>("Inner", field("id", &Inner::id), field("note", &Inner::note));
}

// Mixes the presence rules in one record: name and count are required, inner and flag may be
// absent or null, and items may be absent but not null.
struct Outer {
  std::string name;
  std::optional<Inner> inner;
  // The initialiser does not make the key optional. Without defaulted() in the declaration,
  // {"name":"a"} still fails with "missing field `count`".
  std::int64_t count = 0;
  std::vector<Inner> items;
  std::optional<bool> flag;
};
constexpr auto json_record(std::type_identity<Outer>) {
  using namespace kx::json;
  // The order of the fields here is a contract: it sets the positions of the array form, so
  // ["a",null,1,[],true] puts true in flag, and it decides which missing key is reported first.
  // Moving a field changes both.
  return record<Outer>("Outer", field("name", &Outer::name), field("inner", &Outer::inner),
                       field("count", &Outer::count), defaulted("items", &Outer::items), field("flag", &Outer::flag));
}

struct Closed {
  std::string key;
  std::string value;
};
constexpr auto json_record(std::type_identity<Closed>) {
  using namespace kx::json;
  // An undeclared key fails as soon as its name has been read, before its value is looked at. The
  // message lists the declared keys in this order.
  return record<Closed>("Closed", field("key", &Closed::key), field("value", &Closed::value)).refuse_unknown_keys();
}

struct Open {
  std::optional<std::int64_t> id;
  // Receives the undeclared keys with their values; declared keys such as id do not appear in it.
  kx::json::UnknownKeys rest;
};
constexpr auto json_record(std::type_identity<Open>) {
  using namespace kx::json;
  // object_only() turns the array form off, so [1] is refused as a sequence instead of filling id
  // by position.
  return record<Open>("Open", field("id", &Open::id)).keep_unknown_keys(&Open::rest).object_only();
}

struct Tail {
  std::string date;
  std::optional<std::string> min;
  std::optional<std::string> max;
};
constexpr auto json_record(std::type_identity<Tail>) {
  using namespace kx::json;
  // Being optional is not enough to be left out of an array: Outer refuses ["a",null,1] because
  // flag is missing. absent_at_end() lifts that for min and max, so an array of one, two or three
  // values reads.
  return record<Tail>("Tail", field("date", &Tail::date), field("min", &Tail::min).absent_at_end(),
                      field("max", &Tail::max).absent_at_end());
}

struct Page {
  std::vector<Inner> data;
  std::optional<Inner> page;
};
constexpr auto json_record(std::type_identity<Page>) {
  using namespace kx::json;
  // The defaulted field stands before one that the array form requires. An empty array therefore
  // gets past data and fails on page, which puts the default into the reported length.
  return record<Page>("Page", defaulted("data", &Page::data), field("page", &Page::page));
}

struct Counter {
  std::uint32_t copies = 1;  // a default other than the empty value
};
constexpr auto json_record(std::type_identity<Counter>) {
  using namespace kx::json;
  // With defaulted(), an absent key or array position leaves copies at 1 from the initialiser. A
  // reader that filled in zero instead would be caught by the tests on this type.
  return record<Counter>("Counter", defaulted("copies", &Counter::copies));
}

enum class Color { Red, Green };
constexpr auto json_enum(std::type_identity<Color>) {
  // The order of the pairs is the order in which a refusal lists the names: "expected `RED` or
  // `GREEN`". Names match by exact case, so "red" is an unknown variant.
  return kx::json::enumeration<Color>({{"RED", Color::Red}, {"GREEN", Color::Green}});
}

}  // namespace probe

namespace kx::json {
namespace {

using namespace probe;

// Reduces a read to one comparable string, "ok" or the failure message. The value itself is
// dropped, so tests that care about it call from_text directly.
template <class T>
std::string from_text_outcome(std::string_view text) {
  auto result = from_text<T>(text);
  return result ? "ok" : result.error();
}

// The input must be valid JSON, because nlohmann's parse throws on a syntax error instead of
// returning a failure that could be compared. Parsing first also means that a repeated key reaches
// from_argument once, with its last value.
template <class T>
std::string from_argument_outcome(std::string_view text) {
  auto result = from_argument<T>(nlohmann::json::parse(text));
  return result ? "ok" : result.error();
}

std::string without_position(const std::string& message) {
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(message, position, "");
}

// Plain function pointers hide the type under test, which lets rows for different types share one
// array and one loop.
struct ValueCase {
  std::string (*text)(std::string_view);
  std::string (*argument)(std::string_view);
  const char* value;    // written after {"value": (10 bytes)
  const char* message;  // from text; the argument gives the same without position
};

// Binds both readers to Box<T>, so a row names its type once and the text and the tree run cannot
// drift apart.
template <class T>
constexpr ValueCase value_case(const char* value, const char* message) {
  return {&from_text_outcome<Box<T>>, &from_argument_outcome<Box<T>>, value, message};
}

TEST(RecordValueTest, EachValueTypeAcceptsItsJsonAndNamesWhatItFound) {
  // The value starts at column 11, after the 10 bytes of {"value": and its space. A refused scalar
  // is reported at its last byte: null ends at 14 and the quoted "5" at 13. A refused sequence or
  // map is reported at its opening bracket, 11. An enumeration map with two keys fails at the end
  // of the second key: 10 bytes, then {"RED":null, (12) and "GREEN" (7) give column 29.
  const ValueCase cases[] = {
      value_case<std::string>("\"abc\"", "ok"),
      value_case<std::string>("null", "invalid type: null, expected a string at line 1 column 14"),
      value_case<std::string>("5", "invalid type: integer `5`, expected a string at line 1 column 11"),
      value_case<std::string>("true", "invalid type: boolean `true`, expected a string at line 1 column 14"),
      value_case<std::string>("[1]", "invalid type: sequence, expected a string at line 1 column 11"),
      value_case<std::string>("{}", "invalid type: map, expected a string at line 1 column 11"),
      value_case<std::optional<std::string>>("null", "ok"),
      value_case<std::optional<std::string>>(
          "2.5", "invalid type: floating point `2.5`, expected a string at line 1 column 13"),
      value_case<std::int64_t>("-9223372036854775808", "ok"),
      value_case<std::int64_t>("3.0", "invalid type: floating point `3.0`, expected i64 at line 1 column 13"),
      value_case<std::int64_t>("9223372036854775808",
                               "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29"),
      // Beyond 64 unsigned bits the number is read as a floating one.
      value_case<std::int64_t>(
          "18446744073709551616",
          "invalid type: floating point `18446744073709551616.0`, expected i64 at line 1 column 30"),
      value_case<std::int64_t>("\"5\"", "invalid type: string \"5\", expected i64 at line 1 column 13"),
      value_case<std::uint64_t>("18446744073709551615", "ok"),
      value_case<std::uint64_t>("-1", "invalid value: integer `-1`, expected u64 at line 1 column 12"),
      value_case<std::uint64_t>("1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 13"),
      value_case<std::uint32_t>("4294967295", "ok"),
      value_case<std::uint32_t>("4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"),
      value_case<std::uint32_t>("2.0", "invalid type: floating point `2.0`, expected u32 at line 1 column 13"),
      value_case<std::uint8_t>("255", "ok"),
      value_case<std::uint8_t>("256", "invalid value: integer `256`, expected u8 at line 1 column 13"),
      value_case<std::uint8_t>("-1", "invalid value: integer `-1`, expected u8 at line 1 column 12"),
      value_case<Usize>("-1", "invalid value: integer `-1`, expected usize at line 1 column 12"),
      value_case<double>("3", "ok"),
      value_case<double>("\"1.5\"", "invalid type: string \"1.5\", expected f64 at line 1 column 15"),
      value_case<double>("null", "invalid type: null, expected f64 at line 1 column 14"),
      value_case<bool>("\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 16"),
      value_case<DateTime>("\"2024-05-01T10:00:00Z\"", "ok"),
      value_case<DateTime>(
          "5", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 11"),
      value_case<DateTime>("\"2024-05-01\"", "premature end of input at line 1 column 22"),
      value_case<Date>("\"2024-02-29\"", "ok"),
      value_case<Date>("5", "invalid type: integer `5`, expected a formatted date string at line 1 column 11"),
      value_case<Date>("\"2023-02-29\"", "input is out of range at line 1 column 22"),
      value_case<std::vector<std::string>>("[]", "ok"),
      value_case<std::vector<std::string>>("null", "invalid type: null, expected a sequence at line 1 column 14"),
      value_case<std::vector<std::string>>("{}", "invalid type: map, expected a sequence at line 1 column 11"),
      value_case<std::vector<std::string>>("[\"a\",null]", "invalid type: null, expected a string at line 1 column 19"),
      value_case<Inner>("5", "invalid type: integer `5`, expected struct Inner at line 1 column 11"),
      value_case<Inner>("null", "invalid type: null, expected struct Inner at line 1 column 14"),
      value_case<std::optional<Inner>>("null", "ok"),
      value_case<nlohmann::json>("null", "ok"),
      value_case<nlohmann::json>("{\"a\":[1,{}]}", "ok"),
      value_case<Color>("\"GREEN\"", "ok"),
      value_case<Color>("{\"RED\":null}", "ok"),
      value_case<Color>("\"red\"", "unknown variant `red`, expected `RED` or `GREEN` at line 1 column 15"),
      value_case<Color>("{\"BLUE\":null}", "unknown variant `BLUE`, expected `RED` or `GREEN` at line 1 column 17"),
      value_case<Color>("{\"RED\":1}", "invalid type: integer `1`, expected unit at line 1 column 18"),
      value_case<Color>("{}", "invalid value: map, expected map with a single key at line 1 column 12"),
      value_case<Color>("{\"RED\":null,\"GREEN\":null}",
                        "invalid value: map, expected map with a single key at line 1 column 29"),
      value_case<Color>("5", "invalid type: integer `5`, expected string or map at line 1 column 11"),
  };
  for (const auto& c : cases) {
    // Both readers get this same text, so the two outcomes differ by nothing but the position. It
    // is also printed on a mismatch to identify the row.
    std::string text = std::string("{\"value\": ") + c.value + "}";
    EXPECT_EQ(c.text(text), c.message) << text;
    EXPECT_EQ(c.argument(text), without_position(c.message)) << text;
  }
}

TEST(RecordValueTest, ValuesReadAsDeclared) {
  // A whole number is accepted for a double, though the reverse is refused: the table above
  // rejects 3.0 for an i64.
  EXPECT_EQ(from_text<Box<double>>(R"({"value": 3})")->value, 3.0);
  EXPECT_EQ(from_argument<Box<double>>(nlohmann::json::parse(R"({"value": 3})"))->value, 3.0);
  EXPECT_EQ(from_text<Box<std::uint8_t>>(R"({"value": 255})")->value, 255);
  EXPECT_EQ(from_text<Box<Color>>(R"({"value": {"GREEN": null}})")->value, Color::Green);
  EXPECT_EQ(from_text<Box<Date>>(R"({"value": "2024-02-29"})")->value,
            std::chrono::year_month_day(std::chrono::year(2024), std::chrono::February, std::chrono::day(29)));
  // The iterator from find points into the temporary result, which lives until the end of the full
  // expression. The lookup and the comparison must therefore stay in one statement.
  EXPECT_EQ(*from_text<Box<nlohmann::json>>(R"({"value": {"b": 1, "a": [null]}})")->value.find("b"), 1);
}

// Holds two expected outcomes instead of deriving one from the other, because they can differ in
// more than position: a repeated key fails in the text and reads as "ok" from the tree.
struct RecordCase {
  const char* input;
  const char* text;      // outcome from text (with position)
  const char* argument;  // outcome from the parsed value
};

TEST(RecordTest, PresenceDuplicatesAndArrayForms) {
  // A duplicate is reported at the closing quote of the repeated key, before its value is read. In
  // the flag row, {"name":"a", takes 12 bytes, "count":1, takes 10, "flag":null, takes 12 and the
  // second "flag" 6, which gives column 40.
  const RecordCase cases[] = {
      {R"({"name":"a","count":1})", "ok", "ok"},
      // Missing keys are checked at the closing brace, in declaration order.
      {R"({"count":1})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"({"name":"a"})", "missing field `count` at line 1 column 12", "missing field `count`"},
      {R"({"name":"a","count":1,"inner":null,"flag":null})", "ok", "ok"},
      // A defaulted field refuses null: only absence gives the default.
      {R"({"name":"a","count":1,"items":null})", "invalid type: null, expected a sequence at line 1 column 34",
       "invalid type: null, expected a sequence"},
      // The text keeps every occurrence; the parsed value kept only the last.
      {R"({"name":"a","count":1,"flag":null,"flag":true})", "duplicate field `flag` at line 1 column 40", "ok"},
      {R"({"name":"a","name":"b","count":1})", "duplicate field `name` at line 1 column 18", "ok"},
      // Undeclared keys are skipped whatever they hold.
      {R"({"name":"a","count":1,"extra":{"deep":[1,{"x":null}]},"more":[null]})", "ok", "ok"},
      {R"({"name":"a","count":1,"Name":5})", "ok", "ok"},
      // In the text the first bad value in document order wins; in the parsed
      // value keys are visited in ascending order.
      {R"({"name":5,"count":"x"})", "invalid type: integer `5`, expected a string at line 1 column 9",
       "invalid type: string \"x\", expected i64"},
      {R"({"name":"a","count":1,"inner":{"note":"n"}})", "missing field `id` at line 1 column 42",
       "missing field `id`"},
      {R"({"name":"a","count":1,"items":[["x",null],{"id":"y"}]})", "ok", "ok"},
      // Array forms: the values in declaration order.
      {R"(["a",null,1,[],null])", "ok", "ok"},
      {R"(["a",{"id":"i"},1,[["x","n"]],true])", "ok", "ok"},
      // "items" takes its default, "flag" is the field that is missing.
      {R"(["a",null,1])", "invalid length 4, expected struct Outer with 5 elements at line 1 column 12",
       "invalid length 4, expected struct Outer with 5 elements"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 5 elements at line 1 column 5",
       "invalid length 1, expected struct Outer with 5 elements"},
      {R"(["a",null,1,[],null,7])", "trailing characters at line 1 column 21",
       "invalid length 6, expected fewer elements in array"},
      {R"(["a",null,1,[],null,])", "trailing comma at line 1 column 21",
       "invalid length 6, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Outer at line 1 column 3",
       "invalid type: string \"a\", expected struct Outer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_text_outcome<Outer>(c.input), c.text) << c.input;
    // The text run comes before this check, so the row with the trailing comma is still tested
    // there. Going on would make the parse inside from_argument_outcome throw.
    if (std::string(c.input).ends_with(",]")) continue;  // not JSON for the tree parser
    EXPECT_EQ(from_argument_outcome<Outer>(c.input), c.argument) << c.input;
  }
}

TEST(RecordTest, ArrayFormFillsFieldsInDeclarationOrder) {
  // The two forms can be mixed at each level: the outer record and inner come as arrays, while the
  // element of items is an object.
  auto outer = from_text<Outer>(R"(["a",["i","n"],7,[{"id":"x"}],false])");
  // Stops the test on a failed read, since the lines below dereference the result. The error is
  // printed to show why.
  ASSERT_TRUE(outer) << outer.error();
  EXPECT_EQ(outer->name, "a");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(outer->inner, (Inner{"i", "n"}));
  EXPECT_EQ(outer->count, 7);
  ASSERT_EQ(outer->items.size(), 1u);
  EXPECT_EQ(outer->items[0].id, "x");
  EXPECT_EQ(outer->flag, false);
}

TEST(RecordTest, DefaultsComeFromTheMemberInitialiser) {
  EXPECT_EQ(from_text<Counter>("{}")->copies, 1u);
  // A defaulted field may also be left off the end of an array, so an empty one reads. The next
  // line shows that a value in that position replaces the default.
  EXPECT_EQ(from_text<Counter>("[]")->copies, 1u);
  EXPECT_EQ(from_text<Counter>("[3]")->copies, 3u);
  EXPECT_EQ(from_argument<Counter>(nlohmann::json::array())->copies, 1u);
}

TEST(RecordTest, DefaultedFieldsBeforeAMissingOneCountInItsPosition) {
  // "data" takes its default; "page" is missing at position 1.
  EXPECT_EQ(from_text_outcome<Page>("[]"), "invalid length 1, expected struct Page with 2 elements at line 1 column 2");
  // Here data is given as an empty list, yet the length is still 1, the same as when it took its
  // default. The column moves to 4, the closing bracket of the outer array.
  EXPECT_EQ(from_text_outcome<Page>("[[]]"),
            "invalid length 1, expected struct Page with 2 elements at line 1 column 4");
  EXPECT_EQ(from_argument_outcome<Page>("[]"), "invalid length 1, expected struct Page with 2 elements");
  // In the object form both fields may be absent: data takes its default and page is optional.
  EXPECT_EQ(from_text_outcome<Page>("{}"), "ok");
}

TEST(RecordTest, TrailingOptionalFieldsMayBeLeftOutOfTheArrayForm) {
  auto tail = from_text<Tail>(R"(["2024-01-01"])");
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(tail->date, "2024-01-01");
  EXPECT_FALSE(tail->min);
  EXPECT_FALSE(tail->max);
  // Two values fill date and min; max alone is left out.
  EXPECT_EQ(from_text<Tail>(R"(["d","8:00"])")->min, "8:00");
  // date carries no absent_at_end(), so the allowance for the trailing fields does not reach
  // position 0, and the count stays at 0.
  EXPECT_EQ(from_text_outcome<Tail>("[]"), "invalid length 0, expected struct Tail with 3 elements at line 1 column 2");
  EXPECT_EQ(from_argument_outcome<Tail>("[]"), "invalid length 0, expected struct Tail with 3 elements");
}

TEST(RecordTest, ClosedRecordRefusesUndeclaredKeys) {
  const RecordCase cases[] = {
      {R"({"key":"k","value":"v"})", "ok", "ok"},
      {R"(["k","v"])", "ok", "ok"},
      {R"({"key":"k","value":"v","x":{"y":1}})", "unknown field `x`, expected `key` or `value` at line 1 column 26",
       "unknown field `x`, expected `key` or `value`"},
      // Keys are compared exactly.
      {R"({"Key":"k","value":"v"})", "unknown field `Key`, expected `key` or `value` at line 1 column 6",
       "unknown field `Key`, expected `key` or `value`"},
      {R"({"value":"v"})", "missing field `key` at line 1 column 13", "missing field `key`"},
      {R"({})", "missing field `key` at line 1 column 2", "missing field `key`"},
      {R"({"key":null,"value":"v"})", "invalid type: null, expected a string at line 1 column 11",
       "invalid type: null, expected a string"},
      {R"(["k"])", "invalid length 1, expected struct Closed with 2 elements at line 1 column 5",
       "invalid length 1, expected struct Closed with 2 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_text_outcome<Closed>(c.input), c.text) << c.input;
    EXPECT_EQ(from_argument_outcome<Closed>(c.input), c.argument) << c.input;
  }
}

TEST(RecordTest, RecordKeepingUndeclaredKeysCollectsThemWithTheirValues) {
  const char* input = R"({"id":1,"productUrl":"http://x","nested":{"a":[1]},"empty":null})";
  // Runs the same checks on both readers. The braced list copies the two records, so the loop
  // still has valid values once the temporary results are gone.
  for (const auto& open : {*from_text<Open>(input), *from_argument<Open>(nlohmann::json::parse(input))}) {
    EXPECT_EQ(open.id, 1);
    // Three of the four keys are undeclared; id went to its own member and is not counted.
    ASSERT_EQ(open.rest.size(), 3u);
    EXPECT_EQ(open.rest.at("productUrl"), "http://x");
    EXPECT_EQ(open.rest.at("nested"), nlohmann::json::parse(R"({"a":[1]})"));
    // A null under an undeclared key is kept as an entry rather than treated as absent.
    EXPECT_TRUE(open.rest.at("empty").is_null());
  }
  // A declared key with a wrong value fails and is not kept.
  EXPECT_EQ(from_argument_outcome<Open>(R"({"id":"1"})"), "invalid type: string \"1\", expected i64");
  // No array form.
  EXPECT_EQ(from_argument_outcome<Open>("[1]"), "invalid type: sequence, expected struct Open");
  EXPECT_EQ(from_text_outcome<Open>("[1]"), "invalid type: sequence, expected struct Open at line 1 column 1");
}

TEST(RecordTest, ListsFailAsAWholeOnTheFirstBadElement) {
  // The second element fails at its closing brace: [ is 1 byte, {"id":"a"} is 10, the comma 1 and
  // {"note":"b"} 12, which gives column 24. The wrong id in the third element is not reported,
  // because reading stops at the first failure.
  EXPECT_EQ(from_text_outcome<std::vector<Inner>>(R"([{"id":"a"},{"note":"b"},{"id":1}])"),
            "missing field `id` at line 1 column 24");
  EXPECT_EQ(from_argument_outcome<std::vector<Inner>>(R"([{"id":"a"},null])"),
            "invalid type: null, expected struct Inner");
  EXPECT_TRUE(from_text<std::vector<Inner>>("[]")->empty());
}

// Raw elements keep each value as written, so one bad element can be read
// (and refused) on its own; the list itself must still be well formed.
TEST(RecordTest, RawElementsKeepEachValueAsWritten) {
  const std::string input = R"([ {"id":"a", "id":"b"} ,{"note":"x"},  "t\u00e9" , [1, 2.50] ,null])";
  auto raw = from_text<std::vector<RawJson>>(input);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  std::vector<std::string> texts;
  for (const auto& element : *raw) texts.push_back(element.text);
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"id":"a", "id":"b"})", R"({"note":"x"})", R"("t\u00e9")", "[1, 2.50]",
                                             "null"}));
  // Each element read on its own fails with its own message.
  EXPECT_EQ(from_text_outcome<Inner>((*raw)[0].text), "duplicate field `id` at line 1 column 15");
  // Columns count from the start of the element and not of the list: {"note":"x"} is 12 bytes
  // long, so its closing brace is column 12.
  EXPECT_EQ(from_text_outcome<Inner>((*raw)[1].text), "missing field `id` at line 1 column 12");
  // A broken element still breaks the list.
  EXPECT_EQ(from_text_outcome<std::vector<RawJson>>(R"([{"id":"a"},{"id":])"), "expected value at line 1 column 19");
  auto parsed = from_argument<std::vector<RawJson>>(nlohmann::json::parse(R"([{"b":1,"a":2}])"));
  ASSERT_TRUE(parsed.has_value());
  // A parsed tree no longer has the original spelling, so the text is produced from the value:
  // compact, and with its keys in ascending order.
  EXPECT_EQ((*parsed)[0].text, R"({"a":2,"b":1})");
}

TEST(RecordTest, FieldAccessWithoutAPendingKeyIsAMisuse) {
  Scanner scanner(R"({"a":1})");
  // No key has been read from the object yet, so there is no value to begin. The scanner answers
  // false and leaves the wording in failure_text(), here without a line and column.
  EXPECT_FALSE(scanner.begin_value());
  EXPECT_EQ(scanner.failure_text(), "value is missing");
}

}  // namespace
}  // namespace kx::json
