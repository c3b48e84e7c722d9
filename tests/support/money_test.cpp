/*
 * Checks conversions between floating amounts, decimal texts and whole minor units, mostly as
 * tables that run to the end even when a row fails. The calls depend on their arguments alone, and
 * one test switches the process locale to prove it, then restores it.
 */
#include "support/money.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace kx {
namespace {

TEST(Money, ToMinorUnitsTable) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double amount;
    std::int64_t minor;
  };
  // Finite amounts beyond 64 bits stop at the nearest limit, but infinity and NaN give 0. Cutting
  // off the fraction would turn 0.29 into 28, because the product falls just under 29.
  const Case cases[] = {
      {19.99, 1999},     {0.29, 29},  // 28.999999999999996 before the clean-up
      {1.005, 101},                   // 100.49999999999999 written with 6 decimals is 100.5
      {0.005, 1},                     // half away from zero
      {-0.005, -1},      {-19.99, -1999},
      {0.0, 0},          {1e300, kMax},  // saturates
      {-1e300, kMin},    {std::numeric_limits<double>::infinity(), 0},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(money_to_minor_units(c.amount), c.minor) << c.amount;
}

TEST(Money, FromMinorUnitsTable) {
  struct Case {
    std::optional<std::int64_t> minor;
    const char* amount;
  };
  // For -5 the whole part is 0 and carries no sign, so the minus must be written separately. The
  // lowest integer has no positive counterpart in 64 bits, so negating it first would overflow.
  const Case cases[] = {
      {1999, "19.99"},
      {std::nullopt, "0.00"},
      {5, "0.05"},
      {-5, "-0.05"},
      {-1999, "-19.99"},
      {0, "0.00"},
      {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
  };
  for (const auto& c : cases) EXPECT_EQ(money_from_minor_units_pln(c.minor), (MoneyData{c.amount, "PLN"}));
}

// No value at all stays absent, while a value with empty fields becomes "0.00" PLN. A numeric
// amount is written with two decimals; a text amount is kept as given, so "12.3456" isn't rounded.
TEST(Money, DataFromAmount) {
  EXPECT_EQ(money_data_from_amount(std::nullopt), std::nullopt);
  EXPECT_EQ(money_data_from_amount(MoneyValue{}), (MoneyData{"0.00", "PLN"}));
  EXPECT_EQ(money_data_from_amount(MoneyValue{19.5, "EUR"}), (MoneyData{"19.50", "EUR"}));
  EXPECT_EQ(money_data_from_amount(MoneyValue{std::string("12.3456"), std::nullopt}), (MoneyData{"12.3456", "PLN"}));
}

TEST(Money, TextFormsIgnoreTheProcessLocale) {
  // Copied at once, because the returned text may be overwritten by the next setlocale call.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // A locale with a decimal comma when one is installed; C otherwise.
  if (!std::setlocale(LC_ALL, "pl_PL.UTF-8")) std::setlocale(LC_ALL, "de_DE.UTF-8");
  // With a decimal comma, printf would write "19,50" and strtod would read "1.25" as 1.
  EXPECT_EQ(format_fixed(19.5, 2), "19.50");
  EXPECT_EQ(parse_decimal("1.25"), 1.25);
  EXPECT_EQ(money_to_minor_units(19.99), 1999);
  // The checks above don't leave the test on failure, so this is reached and later tests see the
  // old locale.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Money, ParseDecimalTable) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The whole text has to be a number, so blanks or a comma refuse it. Values out of range are
  // still answers: 1e400 is infinity and 1e-400 is 0, not a missing value.
  const Case cases[] = {
      {"12.50", 12.5},       {"+1", 1.0},
      {"-2", -2.0},          {".5", 0.5},
      {"5.", 5.0},           {"1e3", 1000.0},
      {"1E-2", 0.01},        {"", std::nullopt},
      {" 1", std::nullopt},  {"1 ", std::nullopt},
      {"1,5", std::nullopt}, {".", std::nullopt},
      {"e5", std::nullopt},  {"0x10", std::nullopt},
      {"+-1", std::nullopt}, {"1e400", std::numeric_limits<double>::infinity()},
      {"1e-400", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(*parse_decimal("-inf")));
  // NaN is unequal to itself, so it can't be a row of the table.
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
}

// The shape alone: what the order amounts and the stock unit values accept.
TEST(Money, DecimalNumberShape) {
  struct Case {
    const char* text;
    bool decimal;
  };
  // Needs a digit on at least one side of the point and at least one after an exponent: "5." and
  // "-.5" pass, "." and "1e+" don't. Unlike parse_decimal, it refuses the word "inf".
  const Case cases[] = {
      {"12.50", true}, {"+1", true},  {"-.5", true}, {"5.", true},   {"1e3", true},  {"1E-2", true},
      {"", false},     {"-", false},  {".", false},  {"+-1", false}, {"1e", false},  {"1e+", false},
      {"e5", false},   {" 1", false}, {"1 ", false}, {"1,5", false}, {"inf", false}, {"0x10", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_decimal_number(c.text), c.decimal) << c.text;
}

TEST(Money, LineItemsTotal) {
  // Just text amounts count, so the number 7 adds nothing, nor does a price that isn't an object.
  // A malformed item adds 0 without spoiling the sum.
  auto items = nlohmann::json::parse(R"([
    {"price": {"amount": "10.00"}, "quantity": 2},
    {"price": {"amount": "5.50"}, "quantity": 2.5},
    {"price": {"amount": 7}, "quantity": 3},
    {"price": {"amount": "abc"}, "quantity": 1},
    {"quantity": 4},
    {"price": {"amount": "1.00"}, "quantity": -2},
    {"price": {"amount": "1.00"}, "quantity": 18446744073709551615},
    {"price": "3.00"},
    "not an item"
  ])");
  // A reference into the parsed document, not a copy, so items must outlive it.
  const auto& list = items.get_ref<const nlohmann::json::array_t&>();
  // 20 + 5.5 (non-integer quantity counts once) + 0 + 0 + 0 - 2 + 1 (too big: once)
  EXPECT_DOUBLE_EQ(json_line_items_total(list), 24.5);
  EXPECT_EQ(json_line_items_total({}), 0.0);
}

}  // namespace
}  // namespace kx
