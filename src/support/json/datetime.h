// support/json/datetime.h
//
// The two calendar value types of records: an RFC 3339 date and time with a
// UTC offset, held as an instant in UTC, and a plain calendar date
// "YYYY-MM-DD". The parsers return nullptr on success or the message of the
// failure ("premature end of input", "input contains invalid characters",
// "input is out of range", "trailing input"), which a read then reports as
// its own.
#pragma once

#include <chrono>
#include <string_view>

namespace kx::json {

// Same type as kx::WallTime (support/time.h): nanoseconds since 1970 UTC, so
// instants from 1677 to 2262 are representable; others are out of range.
using DateTime = std::chrono::system_clock::time_point;
using Date = std::chrono::year_month_day;

inline constexpr std::string_view kDateTimeExpected = "an RFC 3339 formatted date and time string";
inline constexpr std::string_view kDateExpected = "a formatted date string";

// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; besides "T" also
// "t" or one blank between date and time, and "z" for "Z". Fraction digits
// beyond nanoseconds are read and dropped; a leap second (":60") counts as
// the first second of the next minute.
const char* parse_rfc3339(std::string_view text, DateTime& out);

// Exactly four year digits, two month digits and two day digits joined by
// "-"; an impossible date (30 February) is out of range.
const char* parse_date(std::string_view text, Date& out);

}  // namespace kx::json
