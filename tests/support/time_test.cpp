/*
 * Checks that a UTC time prints its fraction in groups of three digits, as few as hold it exactly:
 * 120 ms gives ".120".
 */
#include "support/time.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(Rfc3339, FewestFractionDigits) {
  using namespace std::chrono;
  WallTime base = sys_days{year{2026} / 12 / 16} + hours{20} + minutes{30} + seconds{5};
  struct Case {
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {nanoseconds{0}, "2026-12-16T20:30:05+00:00"},
      {milliseconds{120}, "2026-12-16T20:30:05.120+00:00"},
      {microseconds{1}, "2026-12-16T20:30:05.000001+00:00"},
      {nanoseconds{7}, "2026-12-16T20:30:05.000000007+00:00"},
  };
  // The cast truncates to the clock's tick, so the 7 ns case needs a system_clock that counts
  // nanoseconds.
  for (const auto& c : cases)
    EXPECT_EQ(format_rfc3339_utc(base + duration_cast<system_clock::duration>(c.fraction)), c.text);
}

}  // namespace
}  // namespace kx
