/*
 * Remembers secret values, then checks which parts of a text are replaced by "[redacted]". The
 * cases cover exact matches, cut tails, overlapping values, the limit on how many values are held,
 * and the use of the same store by redact_secrets. The store is reached through free functions and
 * outlives a single test, so the fixture empties it around each one.
 */
#include "support/secret_values.h"

#include <gtest/gtest.h>

#include "support/redact_secrets.h"

namespace kx {
namespace {

class SecretValues : public ::testing::Test {
 protected:
  void SetUp() override { forget_secret_values_for_test(); }
  void TearDown() override { forget_secret_values_for_test(); }
};

constexpr const char* kToken = "Qm9sZWtQYXBpZXJ6.tok-771";
constexpr const char* kRefresh = "r3fr3sh-secret-value-000";

TEST_F(SecretValues, ARememberedValueIsRedactedWhereverItStands) {
  remember_secret_value(kToken);
  remember_secret_value(kRefresh);
  remember_secret_value("short");  // under 8 bytes: ignored
  const std::string token = kToken;
  const struct {
    std::string text;
    TextEnd end;
    std::string expected;
  } cases[] = {
      {"nothing secret here, not even short words", TextEnd::Whole, "nothing secret here, not even short words"},
      {token, TextEnd::Whole, "[redacted]"},
      {"copy:" + token + "!", TextEnd::Whole, "copy:[redacted]!"},
      // Glued to other letters, twice, next to the other value.
      {"x" + token + token + kRefresh + "y", TextEnd::Whole, "x[redacted][redacted][redacted]y"},
      {"at fetch (app.js:1) " + token.substr(0, 12), TextEnd::Whole, "at fetch (app.js:1) " + token.substr(0, 12)},
      // A text cut from a longer one: a tail that begins a value goes too.
      {"at fetch (app.js:1) " + token.substr(0, 12), TextEnd::Cut, "at fetch (app.js:1) [redacted]"},
      {"the end " + token.substr(0, 7), TextEnd::Cut, "the end " + token.substr(0, 7)},  // too little to know
      {"short short", TextEnd::Whole, "short short"},
  };
  // The 12-byte start of the token stays in a whole text but goes at the end of a cut one; a
  // 7-byte start stays even there.
  for (const auto& c : cases) EXPECT_EQ(redact_secret_values(c.text, c.end), c.expected) << c.text;
}

TEST_F(SecretValues, TheLongestOfOverlappingValuesGoes) {
  remember_secret_value("abcdefgh");
  remember_secret_value("abcdefgh-and-more");
  // Both values begin at the same byte in the first pair of brackets, and the 17-byte one is
  // taken. In the second the longer value is incomplete, so the 8-byte one matches and "-and" is
  // left.
  EXPECT_EQ(redact_secret_values("<abcdefgh-and-more> <abcdefgh-and>"), "<[redacted]> <[redacted]-and>");
}

TEST_F(SecretValues, TheNewestAreKeptAndRememberingAgainMakesAValueNew) {
  auto value = [](size_t index) { return "secret-value-" + std::to_string(index); };
  // Fills the store exactly, with value 0 as the oldest, so the next new value has to push one
  // out.
  for (size_t index = 0; index < kSecretValueCapacity; ++index) remember_secret_value(value(index));
  remember_secret_value(value(0));                     // now the newest
  remember_secret_value(value(kSecretValueCapacity));  // pushes out value 1, the oldest
  EXPECT_EQ(secret_values_held(), kSecretValueCapacity);
  EXPECT_EQ(redact_secret_values(value(0)), "[redacted]");
  // Had value 0 kept its old place when remembered again, it would be the one missing here.
  EXPECT_EQ(redact_secret_values(value(1)), value(1));
  EXPECT_EQ(redact_secret_values(value(2)), "[redacted]");
  EXPECT_EQ(redact_secret_values(value(kSecretValueCapacity)), "[redacted]");
}

TEST_F(SecretValues, RedactSecretsRemovesValuesBeforeItsShapeRules) {
  remember_secret_value(kToken);
  const std::string token = kToken;
  EXPECT_EQ(redact_secrets("token=" + token + " user=jan"), "token=[redacted] user=jan");
  EXPECT_EQ(redact_secrets("pasted " + token + " here"), "pasted [redacted] here");
  // Only the value itself goes: the JSON quotes around it remain, so the text still parses.
  EXPECT_EQ(redact_secrets(R"({"note":")" + token + R"("})"), R"({"note":"[redacted]"})");
}

}  // namespace
}  // namespace kx
