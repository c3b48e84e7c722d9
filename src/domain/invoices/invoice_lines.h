// domain/invoices/invoice_lines.h
//
// Checking and pricing invoice lines. The interface sends only quantity,
// unit net price, VAT rate and an optional discount; every stored line
// amount and invoice total is computed here, in whole minor units (signed
// 64-bit, halves away from zero), and handed on as floating values in
// currency units (minor units / 100), which is how the invoice tables keep
// them.
//
//   base   B = U when the quantity is exactly 1, else round6(U x quantity)
//   net    N = B moved toward zero by the discount D (0 <= D <= |B|)
//   tax    T = (N x R +/- 5000) / 10000 in 128-bit arithmetic, R the rate
//              in hundredths of a percent (23 -> 2300)
//   gross  G = N + T
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support/app_error.h"
#include "support/json/command_lists.h"

namespace kx::invoices {

// A checked and priced line, as `sales_invoice_items` receives it.
struct InvoiceDraftLine {
  std::string name;  // trimmed, never blank
  std::optional<std::string> sku;
  double quantity = 0;   // as sent
  std::string unit;      // trimmed; "szt." when blank
  double unit_net = 0;   // rounded to minor units
  std::string tax_rate;  // trimmed, ASCII upper-cased, a trailing "%" kept
  double net_amount = 0;
  double tax_amount = 0;
  double gross_amount = 0;
  std::optional<std::string> ean, pkwiu, cn, pkob, gtu;
  std::optional<double> discount;  // present only when not zero
  bool operator==(const InvoiceDraftLine&) const = default;
};

// One line checked and priced; Invoice "invoice.model.invalid" with the
// message of the first failed check (name, quantity and price, VAT rate,
// discount, then the classification codes). Negative quantities pass only
// when `allow_negative` (corrections).
[[nodiscard]] Result<InvoiceDraftLine> invoice_item_validate(const InvoiceItemInput& item, bool allow_negative);

struct InvoiceTotals {
  double net = 0;
  double tax = 0;
  double gross = 0;
  bool operator==(const InvoiceTotals&) const = default;
};

// Sums of the lines' amounts taken back to minor units, / 100.
InvoiceTotals invoice_lines_totals(std::span<const InvoiceDraftLine> lines);

// The unit net price of a gross unit price at `rate_percent`, to the grosz
// (halves away from zero); a rate not above 0 (or not a number) takes the
// price as net.
double net_unit_price_from_gross(double gross, double rate_percent);

}  // namespace kx::invoices
