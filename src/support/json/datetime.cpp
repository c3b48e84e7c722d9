// support/json/datetime.cpp
#include "support/json/datetime.h"

#include <cstdint>

namespace kx::json {
namespace {

// Reads calendar text strictly left to right through one cursor and turns it into a date or a UTC
// instant. Each step returns nullptr or one of the static messages below, and the first failure
// ends the parse, so reading order decides which message the caller gets. Both parsers share the
// date reader and then insist that the cursor has reached the end of the text.
constexpr const char* kPremature = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

// A cursor over the text with fixed-width digit groups.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  // Reads exactly count digits, so "07" with count 2 gives 7. On failure out holds only the digits
  // read so far and must not be used.
  const char* digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (at == text.size()) return kPremature;
      char c = text[at];
      if (c < '0' || c > '9') return kInvalid;
      out = out * 10 + (c - '0');
      ++at;
    }
    return nullptr;
  }
  const char* literal(char expected) {
    if (at == text.size()) return kPremature;
    if (text[at] != expected) return kInvalid;
    ++at;
    return nullptr;
  }
};

const char* parse_date_part(Cursor& cursor, Date& out) {
  int year, month, day;
  if (auto error = cursor.digits(4, year)) return error;
  if (auto error = cursor.literal('-')) return error;
  if (auto error = cursor.digits(2, month)) return error;
  if (auto error = cursor.literal('-')) return error;
  if (auto error = cursor.digits(2, day)) return error;
  Date date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
            std::chrono::day(static_cast<unsigned>(day))};
  // Refuses month 0 or 13 and days the month lacks: 2023-02-29 fails, 2024-02-29 passes.
  if (!date.ok()) return kOutOfRange;
  out = date;
  return nullptr;
}

}  // namespace

const char* parse_date(std::string_view text, Date& out) {
  Cursor cursor{text};
  if (auto error = parse_date_part(cursor, out)) return error;
  // By now out is already written, so callers may use it only when nullptr comes back.
  if (cursor.at != text.size()) return kTrailing;
  return nullptr;
}

const char* parse_rfc3339(std::string_view text, DateTime& out) {
  using namespace std::chrono;
  Cursor cursor{text};
  Date date;
  if (auto error = parse_date_part(cursor, date)) return error;
  if (cursor.at == text.size()) return kPremature;
  char separator = text[cursor.at];
  if (separator != 'T' && separator != 't' && separator != ' ') return kInvalid;
  ++cursor.at;
  int hour, minute, second;
  if (auto error = cursor.digits(2, hour)) return error;
  if (auto error = cursor.literal(':')) return error;
  if (auto error = cursor.digits(2, minute)) return error;
  if (auto error = cursor.literal(':')) return error;
  if (auto error = cursor.digits(2, second)) return error;
  // Ranges are checked after all three groups are read, so "25:xx" reports invalid characters, not
  // a range error.
  if (hour > 23 || minute > 59 || second > 60) return kOutOfRange;
  std::int64_t nanos = 0;
  if (cursor.at < text.size() && text[cursor.at] == '.') {
    ++cursor.at;
    int digits = 0;
    while (cursor.at < text.size() && text[cursor.at] >= '0' && text[cursor.at] <= '9') {
      // Counting goes on past nine digits while nanos stops growing, which keeps it below one
      // second.
      if (digits < 9) nanos = nanos * 10 + (text[cursor.at] - '0');
      ++digits;
      ++cursor.at;
    }
    if (digits == 0) return cursor.at == text.size() ? kPremature : kInvalid;
    // Scales short fractions up to nanoseconds: ".5" reads as 5 and becomes 500000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  if (cursor.at == text.size()) return kPremature;
  std::int64_t offset_minutes = 0;
  char zone = text[cursor.at];
  if (zone == 'Z' || zone == 'z') {
    ++cursor.at;
  } else if (zone == '+' || zone == '-') {
    ++cursor.at;
    int offset_hour, offset_minute;
    if (auto error = cursor.digits(2, offset_hour)) return error;
    if (auto error = cursor.literal(':')) return error;
    if (auto error = cursor.digits(2, offset_minute)) return error;
    if (offset_hour > 23 || offset_minute > 59) return kOutOfRange;
    offset_minutes = offset_hour * 60 + offset_minute;
    if (zone == '-') offset_minutes = -offset_minutes;
  } else {
    return kInvalid;
  }
  if (cursor.at != text.size()) return kTrailing;

  std::int64_t days = sys_days(date).time_since_epoch().count();
  // Subtracting the offset gives UTC: 1970-01-01T01:30:00+02:00 is 5400 - 7200 = -1800, half an
  // hour before the epoch.
  std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  // Nanoseconds in 64 bits cover about 292 years either side of 1970.
  constexpr std::int64_t kLimit = 9'223'372'035;
  // Must come before the conversion to nanoseconds, which would overflow. The limit leaves room
  // for the fraction added below.
  if (seconds > kLimit || seconds < -kLimit) return kOutOfRange;
  out = DateTime(duration_cast<system_clock::duration>(std::chrono::seconds(seconds)) +
                 duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos)));
  return nullptr;
}

}  // namespace kx::json
