// Stored validation issues read back from their text, with the place of
// every failure.
#include <gtest/gtest.h>

#include "domain/offers/offer_readers.h"

namespace kx::offers {
namespace {

// Gives "ok" or the error text, so that a table of stored texts can be compared with plain
// strings.
std::string issue_outcome(std::string_view text) {
  auto result = read_offer_issue_list_text(text);
  return result ? "ok" : result.error();
}

// Blanks around and inside the list are allowed. An item may be an object without a path, an
// object with a null path and unknown nested members, or a four-element array.
TEST(StoredOfferIssuesTest, Forms) {
  EXPECT_EQ(read_offer_issue_list_text("[]"), std::vector<OfferIssue>{});
  EXPECT_EQ(read_offer_issue_list_text(" \t\r\n[ ] \n"), std::vector<OfferIssue>{});
  auto issues = read_offer_issue_list_text(R"([
    {"code":"A","severity":"error","messageKey":"k.a"},
    {"code":"B","severity":"warning","messageKey":"k.b","path":null,"unknown":{"x":[1,2,{"y":null}]}},
    ["C","info","k.c","/title"]
  ])");
  ASSERT_TRUE(issues) << issues.error();
  EXPECT_EQ(*issues, (std::vector<OfferIssue>{{"A", "error", "k.a", std::nullopt},
                                              {"B", "warning", "k.b", std::nullopt},
                                              {"C", "info", "k.c", "/title"}}));
}

TEST(StoredOfferIssuesTest, FailuresNameLineAndColumn) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {R"([{"code":"c","messageKey":"k"}])", "missing field `severity` at line 1 column 30"},
      {R"([{"code":"c","code":"d"}])", "duplicate field `code` at line 1 column 19"},
      // A repeated null counts as given.
      {R"([{"code":"c","severity":"s","messageKey":"k","path":null,"path":"/a"}])",
       "duplicate field `path` at line 1 column 63"},
      {"[\n  {\"code\": \"c\",\n   \"severity\": 5}]",
       "invalid type: integer `5`, expected a string at line 3 column 16"},
      {R"([["c","s","k"]])", "invalid length 3, expected struct OfferIssue with 4 elements at line 1 column 14"},
      {R"([["c","s","k",null,"extra"]])", "trailing characters at line 1 column 20"},
      {R"([["c","s","k",null,]])", "trailing comma at line 1 column 20"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[],", "trailing characters at line 1 column 3"},
      {R"([{"code":"c","severity":"s","messageKey":"k","x":[1,}])", "expected value at line 1 column 53"},
      {R"([{"code":"c)", "EOF while parsing a string at line 1 column 11"},
      {"[{\"code\":\"c\xff\"}]", "invalid UTF-8 in string at line 1 column 12"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(issue_outcome(text), message) << text;
}

TEST(StoredOfferIssuesTest, NestingIsLimitedTo128Levels) {
  // An unknown member may nest, but not past the limit.
  auto nested = [](int depth) {
    // Builds an issue that is complete apart from its unknown member "x", which holds the given
    // number of nested arrays. Any failure can therefore only come from the depth.
    return R"([{"code":"c","severity":"s","messageKey":"k","x":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}]";
  };
  EXPECT_EQ(issue_outcome(nested(126)), "ok");  // with the outer array and object: 128 levels
  // The text before the arrays is 49 characters long, so column 176 is the 127th inner bracket.
  // With the two outer levels that is level 129, the first one refused.
  EXPECT_EQ(issue_outcome(nested(127)), "recursion limit exceeded at line 1 column 176");
}

}  // namespace
}  // namespace kx::offers
