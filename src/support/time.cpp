/*
 * Formats wall-clock times as UTC text and supplies the process-wide clock backed by the system's
 * wall and steady clocks.
 */
#include "support/time.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace kx {

std::string format_rfc3339_utc(WallTime time) {
  using namespace std::chrono;
  auto nanos_total = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Half a
  // second before the epoch gives 0 and -500000000, which the borrow below turns into -1 and
  // 500000000: 23:59:59.500 on the last day of 1969.
  long long seconds = nanos_total / 1'000'000'000;
  long long nanos = nanos_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  std::time_t as_time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&as_time, &parts);
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                             parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  std::string text(buffer, static_cast<size_t>(length));
  if (nanos != 0) {
    char fraction[16];
    // The coarsest unit is tried first, to keep the text short: 250 ms prints ".250", 1500000 ns
    // prints ".001500".
    if (nanos % 1'000'000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%03lld", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%06lld", nanos / 1'000);
    else
      std::snprintf(fraction, sizeof fraction, ".%09lld", nanos);
    text += fraction;
  }
  text += "+00:00";
  return text;
}

std::string rfc3339_utc_now() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

namespace {
class SystemClock final : public Clock {
 public:
  WallTime now_utc() override { return std::chrono::system_clock::now(); }
  MonoTime now_monotonic() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

Clock& system_clock_source() {
  // Built on the first call, and every caller shares this one object.
  static SystemClock clock;
  return clock;
}

}  // namespace kx
