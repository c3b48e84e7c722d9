// support/time.h
//
// Wall-clock texts and the injectable clock. Times stored and logged are
// RFC 3339 in UTC with "+00:00" and a fraction of 0, 3, 6 or 9 digits, the
// fewest that represent the time exactly.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace kx {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

std::string format_rfc3339_utc(WallTime time);
std::string rfc3339_utc_now();

// The clock and sleeper behind every time-dependent rule. Production code
// takes a Clock& (default `system_clock_source()`); tests pass a manual one
// that advances instantly when asked to sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now_utc() = 0;
  virtual MonoTime now_monotonic() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

Clock& system_clock_source();

}  // namespace kx
