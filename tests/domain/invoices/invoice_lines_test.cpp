// Line checks and pricing in minor units: the worked examples, the order of
// the checks, and the net price of a gross price.
#include "domain/invoices/invoice_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kx::invoices {
namespace {

// Builds the input shared by the tests here, with a fixed valid name and unit, so a case shows
// just the numbers and rate it is about. An omitted discount is an empty optional, which is not
// the same input as a discount of zero.
InvoiceItemInput item(double quantity, double unit_net, std::string rate, std::optional<double> discount = {}) {
  InvoiceItemInput input;
  input.name = "Kubek";
  input.quantity = quantity;
  input.unit = "szt.";
  input.unit_net = unit_net;
  input.tax_rate = std::move(rate);
  input.discount = discount;
  return input;
}

TEST(InvoiceLinePricing, WorkedExamples) {
  struct Case {
    const char* note;
    InvoiceItemInput input;
    bool correction;
    double unit_net, net, tax, gross;
    std::optional<double> discount;
    const char* stored_rate;
  };
  // The columns after the correction flag are the expected line. The discount belongs to the whole
  // line, not to one unit: 3 x 10.00 less 1.00 is 29.00. A discount of 0.001 rounds to no minor
  // units and comes back empty, and one equal to the base, 20.00 on 2 x 10.00, is accepted and
  // leaves zero. Rate texts come back trimmed and upper-cased, but "23%" keeps its sign.
  const Case cases[] = {
      // base 3000, net 2900, tax (2900 x 2300 + 5000) / 10000 = 667
      {"discounted", item(3, 10.00, "23", 1.00), false, 10.00, 29.00, 6.67, 35.67, 1.00, "23"},
      // 11.5 minor units of tax round away from zero
      {"half up", item(1, 0.50, "23"), false, 0.50, 0.50, 0.12, 0.62, {}, "23"},
      {"half down", item(-1, 0.50, "23"), true, 0.50, -0.50, -0.12, -0.62, {}, "23"},
      // 28.5 minor units of unit price round away from zero
      {"unit price", item(1, 0.285, "23"), false, 0.29, 0.29, 0.07, 0.36, {}, "23"},
      // quantity exactly 1: the unit price is the base
      {"one", item(1, 19.99, "8"), false, 19.99, 19.99, 1.60, 21.59, {}, "8"},
      {"exempt", item(2, 10.00, " zw "), false, 10.00, 20.00, 0.00, 20.00, {}, "ZW"},
      {"percent sign", item(2, 10.00, "23%"), false, 10.00, 20.00, 4.60, 24.60, {}, "23%"},
      {"reduced", item(1, 100.00, "5.5"), false, 100.00, 100.00, 5.50, 105.50, {}, "5.5"},
      // base -2000, net -1900, tax -437
      {"correction", item(-2, 10.00, "23", 1.00), true, 10.00, -19.00, -4.37, -23.37, 1.00, "23"},
      {"free", item(3, 0, "23"), false, 0, 0, 0, 0, {}, "23"},
      {"whole discount", item(2, 10.00, "23", 20.00), false, 10.00, 0, 0, 0, 20.00, "23"},
      {"zero discount", item(2, 10.00, "23", 0.001), false, 10.00, 20.00, 4.60, 24.60, {}, "23"},
      {"fractional quantity", item(0.333, 10.00, "23"), false, 10.00, 3.33, 0.77, 4.10, {}, "23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto line = invoice_item_validate(c.input, c.correction);
    // Stops the test before the line is read, since a refused input holds an error and no line.
    ASSERT_TRUE(line) << line.error().detail;
    // Amounts are compared exactly, without a tolerance, so a result must be the very double that
    // the decimal literal gives.
    EXPECT_EQ(line->unit_net, c.unit_net);
    EXPECT_EQ(line->net_amount, c.net);
    EXPECT_EQ(line->tax_amount, c.tax);
    EXPECT_EQ(line->gross_amount, c.gross);
    EXPECT_EQ(line->discount, c.discount);
    EXPECT_EQ(line->tax_rate, c.stored_rate);
    // The quantity is not rounded as prices are: 0.333 stays 0.333 while the net becomes 3.33.
    EXPECT_EQ(line->quantity, c.input.quantity);
  }
}

TEST(InvoiceLinePricing, RefusalsInTheOrderOfTheChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto named = [](std::string name, InvoiceItemInput input) {
    input.name = std::move(name);
    return input;
  };
  // Works on a copy of the input, and the generic parameter lets each case pass its own lambda to
  // set one field.
  auto with = [](InvoiceItemInput input, auto set) {
    set(input);
    return input;
  };
  std::string polish_200;
  for (int i = 0; i < 200; ++i) polish_200 += "ą";  // 400 bytes
  // A quantity of -2 is refused here because the correction flag is false; with it true, the
  // pricing test accepts the same quantity. " % " ends up as empty text once blanks and the sign
  // are gone, so it gets the message of "". "inf" does parse as a number and fails at the range
  // check instead. A discount of 20.01 is one minor unit over the base of 20.00.
  const std::pair<InvoiceItemInput, const char*> cases[] = {
      {named("   ", item(1, 1, "23")), "invoice item name is invalid"},
      {named(polish_200, item(1, 1, "23")), "invoice item name is invalid"},
      // the name is checked before the quantity
      {named("", item(0, 1, "bad")), "invoice item name is invalid"},
      {item(0, 1, "23"), "invoice item quantity or price is invalid"},
      {item(-2, 1, "23"), "invoice item quantity or price is invalid"},
      {item(nan, 1, "23"), "invoice item quantity or price is invalid"},
      {item(1, -0.01, "23"), "invoice item quantity or price is invalid"},
      {item(1, std::numeric_limits<double>::infinity(), "23"), "invoice item quantity or price is invalid"},
      {item(1, 1, ""), "invalid VAT rate: cannot parse float from empty string"},
      {item(1, 1, " % "), "invalid VAT rate: cannot parse float from empty string"},
      {item(1, 1, "23,5"), "invalid VAT rate: invalid float literal"},
      {item(1, 1, "zwolniony"), "invalid VAT rate: invalid float literal"},
      {item(1, 1, "101"), "VAT rate must be between 0 and 100"},
      {item(1, 1, "-1"), "VAT rate must be between 0 and 100"},
      {item(1, 1, "inf"), "VAT rate must be between 0 and 100"},
      {item(2, 10, "23", 20.01), "invoice item discount is invalid"},
      {item(2, 10, "23", -1), "invoice item discount is invalid"},
      {item(2, 10, "23", nan), "invoice item discount is invalid"},
      {with(item(1, 1, "23"), [](auto& i) { i.ean = std::string(21, '5'); }),
       "invoice item classification code is too long"},
      {with(item(1, 1, "23"), [](auto& i) { i.gtu = "GTU_12345"; }), "invoice item classification code is too long"},
      {with(item(1, 1, "23"), [](auto& i) { i.pkwiu = std::string(51, '1'); }),
       "invoice item classification code is too long"},
  };
  for (const auto& [input, message] : cases) {
    auto line = invoice_item_validate(input, false);
    ASSERT_FALSE(line) << message;
    EXPECT_EQ(line.error().detail, message);
    // The event and key are the same for these refusals, so the detail text is what tells them
    // apart.
    EXPECT_EQ(line.error().event, "invoice.model.invalid");
    EXPECT_EQ(line.error().key, AppErrorKey::Invoice);
  }
}

// Blank text is handled by field: a blank unit falls back to "szt.", while a blank sku becomes an
// empty optional.
TEST(InvoiceLinePricing, TextsAreTidied) {
  InvoiceItemInput input = item(1, 1, "23");
  input.name = "  Kubek  ";
  input.unit = "  ";
  input.sku = "  ";
  input.gtu = " GTU_12 ";
  // Twenty characters is the longest code accepted here; the refusal test shows 21 failing.
  input.ean = std::string(20, '5');
  auto line = invoice_item_validate(input, false);
  ASSERT_TRUE(line) << line.error().detail;
  EXPECT_EQ(line->name, "Kubek");
  EXPECT_EQ(line->unit, "szt.");
  EXPECT_EQ(line->sku, std::nullopt);
  EXPECT_EQ(line->gtu, "GTU_12");
  EXPECT_EQ(line->ean, std::string(20, '5'));
}

// Totals add up the rounded lines and do not tax the summed net. Three lines give tax 2 each and
// the correction gives -5, so tax is 6 - 5 = 1 minor unit, where 23% of the net total of 10 would
// round to 2. Gross is 3 x 12 - 25 = 11.
TEST(InvoiceLinePricing, TotalsAreSumsOfTheLinesToTheGrosz) {
  std::vector<InvoiceDraftLine> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(*invoice_item_validate(item(1, 0.10, "23"), false));
  lines.push_back(*invoice_item_validate(item(-1, 0.20, "23"), true));
  EXPECT_EQ(invoice_lines_totals(lines), (InvoiceTotals{0.10, 0.01, 0.11}));
  EXPECT_EQ(invoice_lines_totals({}), (InvoiceTotals{0, 0, 0}));
}

// The net is gross x 100 / (100 + rate), rounded to minor units: 10.00 at 23 is 8.1300..., so
// 8.13. A rate that is zero, negative or not a number leaves the gross price as it is, and a gross
// that is not a number gives 0.
TEST(InvoiceLinePricing, NetPriceOfAGrossPrice) {
  const std::tuple<double, double, double> cases[] = {
      {123.00, 23, 100.00},
      {10.00, 23, 8.13},
      {49.99, 23, 40.64},
      {100.00, 5, 95.24},
      {15.00, 0, 15.00},
      {15.99, 23, 13.00},
      {15.00, -5, 15.00},
      {-12.30, 23, -10.00},
      {std::numeric_limits<double>::quiet_NaN(), 23, 0},
      {15.00, std::numeric_limits<double>::quiet_NaN(), 15.00},
  };
  for (const auto& [gross, rate, net] : cases)
    EXPECT_EQ(net_unit_price_from_gross(gross, rate), net) << gross << " " << rate;
}

}  // namespace
}  // namespace kx::invoices
