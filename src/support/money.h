// support/money.h
//
// Money as the program holds it: integer minor units (grosze) for arithmetic,
// and `MoneyData` (amount text with two decimals, currency code) where a
// record or a remote service wants text. Every number <-> text step here is
// locale-independent ('.' as the decimal point whatever the process locale).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace kx {

inline constexpr const char* kDefaultCurrency = "PLN";

struct MoneyData {
  std::string amount;    // decimal text, e.g. "19.99"
  std::string currency;  // currency code, "PLN" when none is known
  bool operator==(const MoneyData&) const = default;
};

// Rounds amount x 100 to the nearest integer, halves away from zero, after
// removing the noise of the multiplication (19.99 -> 1999, 0.005 -> 1).
// Not finite -> 0; beyond the 64-bit range -> the nearest limit.
std::int64_t money_to_minor_units(double amount);

// minor / 100 with two decimals and "PLN"; absent -> "0.00".
MoneyData money_from_minor_units_pln(std::optional<std::int64_t> minor_units);

// A money value as records carry it: the amount as a number or as a text
// (either may be absent), and an optional currency.
struct MoneyValue {
  std::optional<std::variant<double, std::string>> amount;
  std::optional<std::string> currency;
};

// None -> none. A numeric amount is written with two decimals, a text amount
// is taken unchanged, an absent one gives "0.00"; absent currency -> "PLN".
std::optional<MoneyData> money_data_from_amount(const std::optional<MoneyValue>& value);

// Sum of price x quantity over order line items: price is the text at
// "/price/amount" read as a decimal number (0 when missing, not a text or not
// a number); quantity is the integer member "quantity" when it fits a signed
// 64-bit integer (negative ones too), else 1.
double json_line_items_total(std::span<const nlohmann::json> items);

// A double written with exactly `decimals` decimals ("%.*f" in the C locale).
std::string format_fixed(double value, int decimals);

// A whole text read as a double in the C locale ("+1.5", "-2", ".5", "1e3",
// "inf", "nan"); blanks or trailing characters -> none.
std::optional<double> parse_decimal(std::string_view text);

// The shape of a decimal number and nothing else: [+-]? (digits ["." digits?]
// | "." digits) ([eE] [+-]? digits)?. No blanks, no "inf" or "nan", no hex.
bool is_decimal_number(std::string_view text);

}  // namespace kx
