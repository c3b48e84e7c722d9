// The print target member and the stored print settings read back from
// their text, with the place of every failure.
#include <gtest/gtest.h>

#include "domain/print_replies/print_readers.h"
#include "domain/print_replies/print_replies.h"

namespace kx::print_replies {
namespace {

// Checks the JSON text form of the print settings in both directions: the writer's exact output,
// the accepted spellings, and the refused ones with their full message. The failure tests go
// through outcome(), which folds a read into one string, "ok" or the error text, so a table row
// can hold the whole expectation. The success tests compare the parsed settings themselves, since
// "ok" alone would not show which defaults were filled in.
std::string outcome(std::string_view text) {
  auto result = read_print_settings_text(text);
  return result ? "ok" : result.error();
}

// What a target left out of the text reads as; a target that is present gets the same values for
// its missing members.
const PrintTarget kDefault{std::nullopt, 1};

TEST(PrintRepliesTest, TargetMembersAndTheStoredText) {
  json::ReplyWriter out;
  out.begin_object();
  write_print_target_json("label", PrintTarget{std::nullopt, 1}, out);
  out.end_object();
  EXPECT_EQ(out.text(), R"({"label":{"printer":null,"copies":1}})");

  // The name holds quotes and a backslash, so the read at the end shows that the escaping is
  // undone; 65535 is the largest count a u16 takes.
  PrintSettings settings{{"Zebra \"ZD\\420\"", 2}, {std::nullopt, 65535}};
  std::string text = print_settings_json_text(settings);
  EXPECT_EQ(text, R"({"label":{"printer":"Zebra \"ZD\\420\"","copies":2},"invoice":{"printer":null,"copies":65535}})");
  EXPECT_EQ(read_print_settings_text(text), settings);
}

TEST(StoredPrintSettingsTest, DefaultsAndForms) {
  // Arrays give members by position, label before invoice and printer before copies, and may stop
  // early: ["A"] leaves copies at 1. Zero copies is accepted.
  const std::pair<const char*, PrintSettings> cases[] = {
      {"{}", {kDefault, kDefault}},
      {" [ ] ", {kDefault, kDefault}},
      {R"({"label":{"printer":"A"}})", {{"A", 1}, kDefault}},  // invoice printing keeps its default
      {R"({"invoice":{"copies":0},"label":{}})", {kDefault, {std::nullopt, 0}}},
      {R"({"label":["A"]})", {{"A", 1}, kDefault}},
      {R"({"label":[null,3],"invoice":[]})", {{std::nullopt, 3}, kDefault}},
      {R"([{"printer":"A","copies":2}])", {{"A", 2}, kDefault}},
      {R"([["A",2],["B",4]])", {{"A", 2}, {"B", 4}}},
      {"{\n  \"label\": {\"printer\": \"A\", \"tray\": {\"x\": [1, {\"y\": null}]}},\n  \"theme\": \"dark\"\n}",
       {{"A", 1}, kDefault}},  // unknown members, nested ones too, are skipped
  };
  for (const auto& [text, expected] : cases) {
    auto settings = read_print_settings_text(text);
    ASSERT_TRUE(settings) << text << ": " << settings.error();
    EXPECT_EQ(*settings, expected) << text;
  }
}

TEST(StoredPrintSettingsTest, FailuresNameLineAndColumn) {
  // Columns count from 1 and name the last character read: in the first row 70000 fills columns 20
  // to 24, so the error says 24. Text that ends in a line break fails at column 0 of the next
  // line.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"label":{"copies":70000}})", "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"label":{"copies":2.0}})", "invalid type: floating point `2.0`, expected u16 at line 1 column 22"},
      {R"({"label":{"copies":-1}})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"label":{"copies":null}})", "invalid type: null, expected u16 at line 1 column 23"},
      {R"({"label":{"printer":5}})", "invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"label":null})", "invalid type: null, expected struct PrintTarget at line 1 column 13"},
      {R"({"label":"A"})", "invalid type: string \"A\", expected struct PrintTarget at line 1 column 12"},
      {"null", "invalid type: null, expected struct PrintSettings at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"label":{},"label":{}})", "duplicate field `label` at line 1 column 19"},
      {"{\"label\":{\"printer\":\"A\",\n\"printer\":\"B\"}}", "duplicate field `printer` at line 2 column 9"},
      {"[{},{},{}]", "trailing characters at line 1 column 8"},
      {"[{},{},]", "trailing comma at line 1 column 8"},
      {R"({"label":["A",1,2]})", "trailing characters at line 1 column 17"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"label\":{\n\"printer\":\"A\"\n", "EOF while parsing an object at line 3 column 0"},
      {R"({"label":{"printer":"A})", "EOF while parsing a string at line 1 column 23"},
      {R"({"label" {}})", "expected `:` at line 1 column 10"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(text), message) << text;
}

TEST(StoredPrintSettingsTest, NestingIsLimitedTo128Levels) {
  // The outer object counts as a level: 127 arrays make 128 and pass, 128 arrays make 129. The
  // prefix is 9 characters long, so the 128th bracket sits at column 137.
  auto nested = [](int depth) { return R"({"other":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; };
  EXPECT_EQ(outcome(nested(127)), "ok");
  EXPECT_EQ(outcome(nested(128)), "recursion limit exceeded at line 1 column 137");
}

}  // namespace
}  // namespace kx::print_replies
