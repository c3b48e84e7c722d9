// domain/invoices/invoice_lines.cpp
#include "domain/invoices/invoice_lines.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "domain/invoices/invoice_text.h"
#include "support/money.h"

namespace kx::invoices {
namespace {

// Checks one invoice line as it was sent and prices it, then adds lines up and turns gross unit
// prices into net ones. Floating input is taken to whole minor units first; a double comes back
// only for the price times quantity product and when `units` hands amounts out. Wide products and
// sums use this 128-bit type and `saturated` brings them back to 64 bits, so a huge amount stops
// at a limit instead of wrapping around.
__extension__ typedef __int128 Wide;

std::int64_t saturated(Wide value) {
  constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
  constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
  if (value > kMax) return std::numeric_limits<std::int64_t>::max();
  if (value < kMin) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The value written with six decimals, read back and rounded half away from
// zero; not a number gives 0, beyond the 64-bit range the nearest limit.
std::int64_t round_six_decimals(double value) {
  if (std::isnan(value)) return 0;
  if (std::isfinite(value)) {
    // Writing six decimals first removes binary noise: 2.4999999999 becomes 2.500000 and rounds to
    // 3, not 2.
    if (auto cleaned = parse_decimal(format_fixed(value, 6))) value = *cleaned;
  }
  double rounded = std::round(value);
  // The largest 64-bit integer has no exact double, so the upper test compares with 2^63 by `>=`;
  // -2^63 itself fits, so the lower test is strict.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// numerator / denominator, halves away from zero (denominator > 0).
Wide divide_half_away(Wide numerator, Wide denominator) {
  // Integer division cuts toward zero, so the half takes the numerator's sign: -25 / 10 becomes
  // -30 / 10 = -3.
  Wide half = denominator / 2;
  return (numerator >= 0 ? numerator + half : numerator - half) / denominator;
}

// The rate as a number: the rate codes are 0; else the decimal reading.
Result<double> vat_rate_value(std::string_view sent) {
  std::string_view text = utf8_trim(sent);
  while (!text.empty() && text.back() == '%') text.remove_suffix(1);
  std::string code = ascii_upper(std::string(text));
  if (code == "ZW" || code == "NP" || code == "OO" || code == "EX") return 0.0;
  if (code.empty()) return fail(invoice_model_invalid("invalid VAT rate: cannot parse float from empty string"));
  auto rate = parse_decimal(code);
  if (!rate) return fail(invoice_model_invalid("invalid VAT rate: invalid float literal"));
  // Finiteness is tested explicitly because NaN would slip through both range comparisons.
  if (!std::isfinite(*rate) || *rate < 0 || *rate > 100)
    return fail(invoice_model_invalid("VAT rate must be between 0 and 100"));
  return *rate;
}

double units(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }

}  // namespace

Result<InvoiceDraftLine> invoice_item_validate(const InvoiceItemInput& item, bool allow_negative) {
  std::string name = trimmed(item.name);
  // The limit counts bytes of the name as sent, blanks included, so a Polish letter in UTF-8
  // counts twice.
  if (name.empty() || item.name.size() > 256) return fail(invoice_model_invalid("invoice item name is invalid"));
  bool quantity_ok = std::isfinite(item.quantity) && item.quantity != 0 && (allow_negative || item.quantity > 0);
  bool price_ok = std::isfinite(item.unit_net) && item.unit_net >= 0;
  if (!quantity_ok || !price_ok) return fail(invoice_model_invalid("invoice item quantity or price is invalid"));
  double rate = TRY(vat_rate_value(item.tax_rate));

  std::int64_t unit_net = money_to_minor_units(item.unit_net);
  // Quantity 1 skips the double product, which could not hold every 64-bit amount exactly.
  std::int64_t base = item.quantity == 1 ? unit_net : round_six_decimals(static_cast<double>(unit_net) * item.quantity);
  double discount_sent = item.discount.value_or(0);
  std::int64_t discount = money_to_minor_units(discount_sent);
  // Widened before negating, since the lowest 64-bit value has no positive counterpart in 64 bits.
  Wide magnitude = base < 0 ? -static_cast<Wide>(base) : static_cast<Wide>(base);
  // A discount of at most |B| can bring the net to zero but never flip its sign.
  if (!std::isfinite(discount_sent) || discount < 0 || static_cast<Wide>(discount) > magnitude)
    return fail(invoice_model_invalid("invoice item discount is invalid"));
  std::int64_t net = base > 0 ? base - discount : base < 0 ? base + discount : base;
  std::int64_t rate_hundredths = money_to_minor_units(rate);
  // 19.99 x 3 less 5.00 at 23%: net 5997 - 500 = 5497, then (5497 x 2300 + 5000) / 10000 = 1264,
  // so tax 12.64 and gross 67.61.
  std::int64_t tax = saturated(divide_half_away(static_cast<Wide>(net) * rate_hundredths, 10000));
  std::int64_t gross = saturated(static_cast<Wide>(net) + tax);

  InvoiceDraftLine line;
  line.name = std::move(name);
  line.sku = optional_trimmed(item.sku);
  line.quantity = item.quantity;
  line.unit = trimmed(item.unit);
  if (line.unit.empty()) line.unit = "szt.";
  line.unit_net = units(unit_net);
  line.tax_rate = ascii_upper(trimmed(item.tax_rate));
  line.net_amount = units(net);
  line.tax_amount = units(tax);
  line.gross_amount = units(gross);
  line.ean = TRY(invoice_check_classification_code_length(item.ean, 20));
  line.pkwiu = TRY(invoice_check_classification_code_length(item.pkwiu, 50));
  line.cn = TRY(invoice_check_classification_code_length(item.cn, 50));
  line.pkob = TRY(invoice_check_classification_code_length(item.pkob, 50));
  line.gtu = TRY(invoice_check_classification_code_length(item.gtu, 8));
  if (discount != 0) line.discount = units(discount);
  return line;
}

InvoiceTotals invoice_lines_totals(std::span<const InvoiceDraftLine> lines) {
  Wide net = 0, tax = 0, gross = 0;
  for (const auto& line : lines) {
    // Adding integers keeps binary fractions from piling up: 0.10 and 0.20 add as 10 + 20.
    net += money_to_minor_units(line.net_amount);
    tax += money_to_minor_units(line.tax_amount);
    gross += money_to_minor_units(line.gross_amount);
  }
  return {units(saturated(net)), units(saturated(tax)), units(saturated(gross))};
}

double net_unit_price_from_gross(double gross, double rate_percent) {
  std::int64_t gross_minor = money_to_minor_units(gross);
  // Written as a negation so that NaN takes this branch too.
  if (!(rate_percent > 0)) return units(gross_minor);
  Wide denominator = 10000 + static_cast<Wide>(money_to_minor_units(rate_percent));
  if (denominator == 0) return 0;
  Wide numerator = static_cast<Wide>(gross_minor) * 10000;
  // 99.99 gross at 23%: 9999 x 10000 / 12300 = 8129.27, which gives 81.29 net.
  return units(saturated(divide_half_away(numerator, denominator)));
}

}  // namespace kx::invoices
