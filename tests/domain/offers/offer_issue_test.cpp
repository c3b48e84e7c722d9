// Validation issues read back from the offers table's stored text.
#include "domain/offers/offer_issue.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::offers {
namespace {

// Reads issue lists through the generic json::from_text, whose errors end with a line and column.
// Only "path" may be left out of an object, and it then reads as nullopt.
TEST(OfferIssueTest, StoredIssues) {
  EXPECT_TRUE(json::from_text<std::vector<OfferIssue>>("[]")->empty());
  auto issues = json::from_text<std::vector<OfferIssue>>(
      R"([{"code":"TITLE_TOO_LONG","severity":"error","messageKey":"offers.issue.title","path":"/name"},
          {"code":"NO_IMAGE","severity":"warning","messageKey":"offers.issue.image"}])");
  ASSERT_TRUE(issues) << issues.error();
  EXPECT_EQ(*issues, (std::vector<OfferIssue>{{"TITLE_TOO_LONG", "error", "offers.issue.title", "/name"},
                                              {"NO_IMAGE", "warning", "offers.issue.image", std::nullopt}}));
  // A missing field is placed at the brace that closes its object: in the first case that brace is
  // character 17. Fields are checked in the order code, severity, messageKey, so the first absent
  // one is named. An array item must have all four elements, the optional path included.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"severity":"e"}])", "missing field `code` at line 1 column 17"},
      {R"([{"code":"c","messageKey":"k"}])", "missing field `severity` at line 1 column 30"},
      {R"([{"code":"c","severity":"e"}])", "missing field `messageKey` at line 1 column 28"},
      {R"([["c","e","k"]])", "invalid length 3, expected struct OfferIssue with 4 elements at line 1 column 14"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& [input, message] : cases) {
    auto result = json::from_text<std::vector<OfferIssue>>(input);
    EXPECT_EQ(result ? "ok" : result.error(), message) << input;
  }
}

}  // namespace
}  // namespace kx::offers
