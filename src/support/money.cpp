/*
 * Converts amounts between doubles, decimal text and integer minor units. Text and numbers meet in
 * two functions, format_fixed and parse_decimal, built on to_chars and from_chars; the latter
 * checks the shape of the text first and estimates its magnitude when the value does not fit a
 * double. Rounding to minor units sends its product through both to drop binary noise, and the
 * line item total parses its prices the same way. Nothing here keeps state between calls.
 */
#include "support/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/text_helpers.h"

namespace kx {

std::string format_fixed(double value, int decimals) {
  // Large enough for the longest fixed form of a finite double (309 integer
  // digits, sign, point, decimals).
  char buffer[400];
  // A result that does not fit the buffer gives an empty string; up to 89 decimals fit whatever
  // the finite value.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return std::string();
  return std::string(buffer, end);
}

bool is_decimal_number(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  auto digits = [&] {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  size_t whole = digits();
  size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = digits();
  }
  // One side of the point may be empty, as in "5." or ".5", but "." or "+" alone has no digit.
  if (whole + fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

namespace {

// The power of ten of the first non-zero digit of a decimal number (as
// is_decimal_number accepts), saturated; 0 when every digit is zero.
long long decimal_exponent(std::string_view text) {
  // Worked example: "12.5e400" has its first non-zero digit one place above the units, so 1 + 400
  // = 401; "0.003e-400" gives -3 - 400 = -403.
  auto mark = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, mark);
  long long exponent = 0;
  if (mark != std::string_view::npos) {
    std::string_view written = text.substr(mark + 1);
    bool negative = written.starts_with('-');
    if (!written.empty() && (written.front() == '+' || written.front() == '-')) written.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing; the intermediate product stays near ten
    // times the cap.
    for (char c : written) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  auto point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  auto first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  long long position =
      first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
  return position + exponent;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  // Kept with its sign for the shape check: "+-5" stripped of "+" would read as a valid "-5".
  const std::string_view signed_text = text;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // from_chars does not accept a leading "+", so the sign is taken off here and put back on the
    // result.
    text.remove_prefix(1);
  }
  if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (ascii_iequals(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_number(signed_text)) return std::nullopt;  // one sign at the most
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "1e400" has exponent 400 and becomes infinity, "1e-400" becomes zero; the sign follows at the
  // end, so "-1e400" is minus infinity.
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value unset when it cannot hold it; as with
    // strtod, an overflow is an infinity and an underflow a zero. Which one
    // follows from the decimal exponent of the first non-zero digit.
    value = decimal_exponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::int64_t money_to_minor_units(double amount) {
  if (!std::isfinite(amount)) return 0;
  // May overflow to infinity for a finite amount such as 1e308; the cleaning is then skipped and
  // the limits below catch it.
  double product = amount * 100.0;
  // Written with 6 decimals and read back, 1999.0000000000002 becomes 1999.
  if (std::isfinite(product)) {
    // The noise can also hide a half: 1.005 x 100 is 100.49999999999999, which becomes 100.5 and
    // rounds to 101.
    if (auto cleaned = parse_decimal(format_fixed(product, 6))) product = *cleaned;
  }
  double rounded = std::round(product);             // halves away from zero
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The largest int64 has no exact double, so 2^63 itself must be refused, while -2^63 is exact
  // and may pass. Casting a value outside the range would be undefined.
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

MoneyData money_from_minor_units_pln(std::optional<std::int64_t> minor_units) {
  if (!minor_units) return MoneyData{"0.00", kDefaultCurrency};
  // Integer arithmetic: exact for every value, where minor / 100.0 would
  // lose digits beyond 2^53.
  std::int64_t value = *minor_units;
  bool negative = value < 0;
  // Negates in unsigned arithmetic, since the smallest int64 has no positive counterpart: -2^63
  // gives 2^63.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::uint64_t cents = magnitude % 100;
  // The sign is written apart from the digits: -5 has a whole part of 0 and must still give
  // "-0.05".
  std::string amount = negative ? "-" : "";
  amount += std::to_string(magnitude / 100);
  amount += '.';
  amount += static_cast<char>('0' + cents / 10);
  amount += static_cast<char>('0' + cents % 10);
  return MoneyData{std::move(amount), kDefaultCurrency};
}

std::optional<MoneyData> money_data_from_amount(const std::optional<MoneyValue>& value) {
  if (!value) return std::nullopt;
  MoneyData money;
  if (!value->amount) {
    money.amount = "0.00";
  } else if (const double* number = std::get_if<double>(&*value->amount)) {
    // Rounds to the two decimals, so 19.999 becomes "20.00".
    money.amount = format_fixed(*number, 2);
  } else {
    money.amount = std::get<std::string>(*value->amount);
  }
  money.currency = value->currency ? *value->currency : std::string(kDefaultCurrency);
  return money;
}

double json_line_items_total(std::span<const nlohmann::json> items) {
  double total = 0;
  for (const auto& item : items) {
    // An item without a usable price adds nothing, whatever its quantity.
    double price = 0;
    if (item.is_object()) {
      auto price_member = item.find("price");
      if (price_member != item.end() && price_member->is_object()) {
        auto amount = price_member->find("amount");
        if (amount != price_member->end() && amount->is_string())
          if (auto parsed = parse_decimal(amount->get_ref<const std::string&>())) price = *parsed;
      }
    }
    double quantity = 1;
    if (item.is_object()) {
      auto found = item.find("quantity");
      if (found != item.end()) {
        // is_number_integer is true for unsigned storage too, so the second test singles out
        // signed values. A quantity of 2.5, "3" or more than 2^63 - 1 matches neither branch and
        // stays 1.
        if (found->is_number_integer() && !found->is_number_unsigned()) {
          quantity = static_cast<double>(found->get<std::int64_t>());
        } else if (found->is_number_unsigned() &&
                   found->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          quantity = static_cast<double>(found->get<std::uint64_t>());
        }
      }
    }
    total += price * quantity;
  }
  return total;
}

}  // namespace kx
