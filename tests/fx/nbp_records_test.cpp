// The national bank's exchange-rate tables read from the reply bytes.
#include "fx/nbp_records.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::fx {
namespace {

// The expected value holds only the date and each rate's code and mid, so `table`, `no` and
// `currency` are skipped as unknown keys. The bare integer `4` is accepted for a floating-point
// field.
TEST(NbpRecordsTest, TablesWithTheirRates) {
  auto tables = json::from_bytes<std::vector<NbpTable>>(R"([{"table":"A","no":"084/A/NBP/2024",
    "effectiveDate":"2024-04-30","rates":[{"currency":"euro","code":"EUR","mid":4.3213},
    {"currency":"dolar","code":"USD","mid":4}]}])");
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0], (NbpTable{"2024-04-30", {{"EUR", 4.3213}, {"USD", 4.0}}}));

  // Each message is pinned to its position. A missing field is reported at the closing brace of
  // its object: in `[{"rates":[]}]` that brace is character 13. A value of the wrong type is
  // reported at its last character.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"rates":[]}])", "missing field `effectiveDate` at line 1 column 13"},
      {R"([{}])", "missing field `effectiveDate` at line 1 column 3"},
      {R"([{"effectiveDate":"d"}])", "missing field `rates` at line 1 column 22"},
      {R"([{"effectiveDate":"d","rates":[{"mid":1}]}])", "missing field `code` at line 1 column 40"},
      {R"([{"effectiveDate":"d","rates":[{"code":"EUR"}]}])", "missing field `mid` at line 1 column 45"},
      {R"([{"effectiveDate":"d","rates":[{"code":"EUR","mid":null}]}])",
       "invalid type: null, expected f64 at line 1 column 55"},
      {R"([{"effectiveDate":"d","rates":[{"code":"EUR","mid":"4.3"}]}])",
       "invalid type: string \"4.3\", expected f64 at line 1 column 56"},
  };
  for (const auto& [input, message] : cases) {
    auto result = json::from_bytes<std::vector<NbpTable>>(input);
    // An input that parses yields "ok", which matches no expected message, so it fails too.
    EXPECT_EQ(result ? "ok" : result.error(), message) << input;
  }
}

}  // namespace
}  // namespace kx::fx
