// domain/invoices/fa3_body.h
//
// The `Fa` element of the FA(3) document: currency, dates, number, sale
// period, net and VAT totals by rate, the gross total, the fixed
// annotations, the invoice kind, the corrected invoice, free descriptions,
// one FaWiersz per line and the payment data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/invoices/fa3_extras.h"
#include "domain/invoices/invoice_replies.h"
#include "support/app_error.h"

namespace kx::invoices {

// What the body wrote as its totals, in minor units: the net elements
// (P_13_*; for a margin invoice P_13_11), the VAT elements (P_14_*, not the
// VAT converted to PLN) and P_15, which is their sum.
struct Fa3BodyTotals {
  std::int64_t net = 0;
  std::int64_t vat = 0;
  std::int64_t gross = 0;
  bool margin = false;
};

// The FA(3) code of one line's rate: "oo" under reverse charge; "zw";
// "np I" / "np II"; "0 KR" / "0 WDT" / "0 EX"; else the trimmed,
// ASCII-upper-cased text ("23").
std::string fa3_rate_key(const SalesInvoice& invoice, std::string_view rate);

// Appends the whole `Fa` element. Fails only with Invoice
// "invoice.fa3.invalid" when the invoice or the corrected invoice has no
// number.
[[nodiscard]] Result<Fa3BodyTotals> fa3_write_body(std::string& out, const SalesInvoice& invoice,
                                                   const SalesInvoice* corrected,
                                                   std::span<const AdditionalDescription> descriptions);

}  // namespace kx::invoices
