// Entries of the signed integration-token bundle, read from payload bytes.
#include "server/account/token_records.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::account {
namespace {

// Parses bundle entries from JSON text and checks both the values and the exact error texts.
// Entries may come as objects or as positional arrays; unknown keys are ignored, and absent
// optional fields stay empty. outcome reduces a parse to "ok" or its error, so the failing inputs
// can be compared as plain strings.
template <class T>
std::string outcome(std::string_view text) {
  auto result = json::from_bytes<T>(text);
  return result ? "ok" : result.error();
}

TEST(TokenRecordsTest, TokenEntries) {
  // The array [null,9,null] is read by position as token, integrationId, expiresAt. The empty
  // object is valid too, since no field is required here.
  auto entries = json::from_bytes<std::vector<TokenEntry>>(
      R"([{"token":"tok-1","integrationId":7,"expiresAt":"2024-05-01T12:00:00Z","scope":"x"},{"integrationId":8},{},
          [null,9,null]])");
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(*entries, (std::vector<TokenEntry>{{"tok-1", 7u, "2024-05-01T12:00:00Z"},
                                               {std::nullopt, 8u, std::nullopt},
                                               {},
                                               {std::nullopt, 9u, std::nullopt}}));
  // The column is where the parser stood when it gave up, counted from 1. In the first case the
  // number fills columns 15 to 24, so 24 is its last digit. A repeated key is refused, not
  // overwritten.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"expiresAt":1714564800}])", "invalid type: integer `1714564800`, expected a string at line 1 column 24"},
      {R"([{"expiresAt":null}])", "ok"},
      {R"([{"integrationId":-7}])", "invalid value: integer `-7`, expected u64 at line 1 column 20"},
      {R"([{"integrationId":7.5}])", "invalid type: floating point `7.5`, expected u64 at line 1 column 21"},
      {R"([{"token":"a","token":"b"}])", "duplicate field `token` at line 1 column 21"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome<std::vector<TokenEntry>>(input), message) << input;
}

TEST(TokenRecordsTest, IntegrationErrors) {
  // The positional order is marketplace, accountName, integrationId, status, action, message. The
  // unknown "hint" holds an object, which is skipped whole.
  auto errors = json::from_bytes<std::vector<IntegrationTokenError>>(
      R"([["allegro",null,12,"ERROR",null,null],{"marketplace":"erli","accountName":"Sklep","status":"EXPIRED",
          "action":"RECONNECT_REQUIRED","message":"Połącz konto ponownie","hint":{}}])");
  ASSERT_TRUE(errors) << errors.error();
  EXPECT_EQ((*errors)[0], (IntegrationTokenError{"allegro", std::nullopt, 12u, "ERROR", std::nullopt, std::nullopt}));
  EXPECT_EQ((*errors)[1], (IntegrationTokenError{"erli", "Sklep", std::nullopt, "EXPIRED", "RECONNECT_REQUIRED",
                                                 "Połącz konto ponownie"}));
  // marketplace and status are required. With both missing, marketplace is named, and the column
  // points at the closing brace, where the absence becomes certain.
  EXPECT_EQ(outcome<std::vector<IntegrationTokenError>>(R"([{}])"), "missing field `marketplace` at line 1 column 3");
  EXPECT_EQ(outcome<std::vector<IntegrationTokenError>>(R"([{"marketplace":"allegro"}])"),
            "missing field `status` at line 1 column 26");
}

}  // namespace
}  // namespace kx::account
