// RFC 3339 date-times held as UTC instants, and calendar dates.
#include <gtest/gtest.h>

#include "support/json/datetime.h"

namespace kx::json {
namespace {

using namespace std::chrono;

// Builds the expected instant from calendar parts as a day count plus durations, independently of
// the parser under test.
DateTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long nanos = 0) {
  return DateTime(sys_days(year(y) / mo / d).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) +
                  nanoseconds(nanos));
}

TEST(DateTimeTest, OffsetsAreAppliedAndNotKept) {
  struct Case {
    const char* text;
    DateTime instant;
  };
  // The offset is subtracted to reach UTC: 01:30 at +02:00 is 23:30 on the day before, and 10:00
  // at -05:30 is 15:30. A fraction is scaled to nanoseconds, so .5 gives 500,000,000, and digits
  // after the ninth are cut off.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10, 0, 0)},
      {"2024-05-01T10:00:00+02:00", utc(2024, 5, 1, 8, 0, 0)},
      {"2024-05-01T01:30:00+02:00", utc(2024, 4, 30, 23, 30, 0)},
      {"2024-05-01T10:00:00-05:30", utc(2024, 5, 1, 15, 30, 0)},
      {"2024-05-01T10:00:00.5Z", utc(2024, 5, 1, 10, 0, 0, 500'000'000)},
      {"2024-05-01T10:00:00.123456789123Z", utc(2024, 5, 1, 10, 0, 0, 123'456'789)},
      // Relaxed spellings.
      {"2024-05-01t10:00:00z", utc(2024, 5, 1, 10, 0, 0)},
      {"2024-05-01 10:00:00+00:00", utc(2024, 5, 1, 10, 0, 0)},
      // A leap second is the first second of the next minute.
      {"2016-12-31T23:59:60Z", utc(2017, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    DateTime out;
    // The parser returns null on success and otherwise a message, so null is the good result here.
    EXPECT_EQ(parse_rfc3339(c.text, out), nullptr) << c.text;
    EXPECT_EQ(out, c.instant) << c.text;
  }
}

TEST(DateTimeTest, MalformedDateTimesAreRefused) {
  struct Case {
    const char* text;
    std::string_view message;
  };
  // Text that stops too early, a wrong character, a field outside its range and leftover text each
  // have their own message. An offset needs its colon, and a lone space after the Z already counts
  // as leftover.
  const Case cases[] = {
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T10:00", "premature end of input"},
      {"2024-05-01T10:00:00", "premature end of input"},
      {"2024-05-01T10:00:00.Z", "input contains invalid characters"},
      {"2024-05-01X10:00:00Z", "input contains invalid characters"},
      {"2024-5-01T10:00:00Z", "input contains invalid characters"},
      {"2024-05-01T10:00:00+0200", "input contains invalid characters"},
      {"2024-02-30T10:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T10:60:00Z", "input is out of range"},
      {"2024-05-01T10:00:00+24:00", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},  // beyond the nanosecond clock
      {"2024-05-01T10:00:00Z ", "trailing input"},
  };
  for (const auto& c : cases) {
    DateTime out;
    const char* message = parse_rfc3339(c.text, out);
    // ASSERT, because the next line reads the message as text and must not be reached with null.
    ASSERT_NE(message, nullptr) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(DateTimeTest, CalendarDates) {
  Date out;
  // 2024 is a leap year and 2023 is not, so the same day and month pass here and are out of range
  // below.
  EXPECT_EQ(parse_date("2024-02-29", out), nullptr);
  EXPECT_EQ(out, year(2024) / February / 29);
  EXPECT_STREQ(parse_date("2023-02-29", out), "input is out of range");
  EXPECT_STREQ(parse_date("2024-13-01", out), "input is out of range");
  EXPECT_STREQ(parse_date("2024-1-01", out), "input contains invalid characters");
  EXPECT_STREQ(parse_date("2024-01", out), "premature end of input");
  // A full date-time is not cut down to its date: whatever follows the day is an error.
  EXPECT_STREQ(parse_date("2024-01-01T00:00:00Z", out), "trailing input");
}

}  // namespace
}  // namespace kx::json
