#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kx {
namespace {

TEST(Random, SeededSourceRepeatsPerSeed) {
  std::array<std::uint8_t, 37> first{}, second{}, other{};
  SeededRandomSource a(7), b(7), c(8);
  ASSERT_TRUE(a.fill(first));
  ASSERT_TRUE(b.fill(second));
  ASSERT_TRUE(c.fill(other));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  // Successive draws continue the sequence rather than restarting it.
  std::array<std::uint8_t, 37> next{};
  ASSERT_TRUE(a.fill(next));
  EXPECT_NE(first, next);
}

TEST(Random, SystemSourceFillsEveryByte) {
  // 64 draws of 16 bytes: all different, and every byte position takes more
  // than one value (a position left unwritten would stay at zero).
  std::set<std::array<std::uint8_t, 16>> draws;
  std::array<std::set<std::uint8_t>, 16> values_at;
  for (int draw = 0; draw < 64; ++draw) {
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_TRUE(system_random().fill(bytes));
    draws.insert(bytes);
    for (size_t at = 0; at < bytes.size(); ++at) values_at[at].insert(bytes[at]);
  }
  EXPECT_EQ(draws.size(), 64u);
  for (const auto& values : values_at) EXPECT_GT(values.size(), 1u);
}

}  // namespace
}  // namespace kx
