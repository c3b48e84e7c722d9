// stockcore/import/unit_value.h
//
// The unit value of an imported offer as the catalogue stores it: a price
// text ("12,5", " 7 ") read as a decimal number and written with exactly two
// decimals and "." ("12.50", "7.00"); none for a text that is no number or
// not above zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::stockcore {

std::optional<std::string> stock_normalize_unit_value(const std::optional<std::string>& text);
std::optional<std::string> stock_normalize_unit_value(std::string_view text);

// A decimal text read as a number: trimmed (Unicode white space), every ","
// read as ".", then digits with an optional "." fraction, sign and exponent
// and nothing else; none otherwise.
std::optional<double> stock_read_decimal(std::string_view text);

// A positive amount with two decimals ("19.99"); none when not above zero
// or not finite.
std::optional<std::string> stock_two_decimals(double amount);

}  // namespace kx::stockcore
