// stockcore/import/unit_value.cpp
#include "stockcore/import/unit_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/money.h"
#include "support/unicode.h"

namespace kx::stockcore {

// Converts price texts to numbers and back, so that the import's row readers and catalogue writes
// share one notation. A text goes through stock_read_decimal and then this formatter, while a
// price that is already a number enters here directly; either step can end with no value.
std::optional<std::string> stock_two_decimals(double amount) {
  if (!std::isfinite(amount) || !(amount > 0)) return std::nullopt;
  char buffer[64];
  const int written = std::snprintf(buffer, sizeof buffer, "%.2f", amount);
  // snprintf returns the length it needed, not what fitted: 1e100 needs 104 characters, so it
  // gives no value rather than a cut-off one.
  if (written <= 0 || static_cast<std::size_t>(written) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(written));
}

std::optional<double> stock_read_decimal(std::string_view text) {
  std::string number(utf8_trim(text));
  // A thousands separator is not understood: "1,234.5" turns into "1.234.5" and is refused.
  for (char& c : number)
    if (c == ',') c = '.';
  if (!is_decimal_number(number)) return std::nullopt;
  // from_chars reads no leading "+" and ignores the locale.
  std::string_view digits = number;
  if (digits.front() == '+') digits.remove_prefix(1);
  double amount = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
  // This also catches numbers outside the range of double, such as "1e999".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return amount;
}

std::optional<std::string> stock_normalize_unit_value(std::string_view text) {
  const auto amount = stock_read_decimal(text);
  if (!amount) return std::nullopt;
  return stock_two_decimals(*amount);
}

std::optional<std::string> stock_normalize_unit_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return stock_normalize_unit_value(std::string_view(*text));
}

}  // namespace kx::stockcore
