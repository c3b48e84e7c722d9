// Sales invoices for the FA(3) tests: one of each kind the document has to
// carry, each adding up as the saving core prices it (line amounts in minor
// units, totals their sums).
#pragma once

#include <cstdint>
#include <string>

#include "domain/invoices/invoice_replies.h"
#include "support/money.h"

namespace kx::invoices::fa3_fixtures {

// One priced line: net = quantity x unit net, tax = net x rate (half away
// from zero), gross = net + tax.
inline SalesInvoiceItem line(std::int64_t position, std::string name, double quantity, double unit_net,
                             std::string rate, int rate_percent) {
  SalesInvoiceItem item;
  item.id = position;
  item.position = position;
  item.name = std::move(name);
  item.quantity = quantity;
  item.unit = "szt.";
  item.unit_net = unit_net;
  item.tax_rate = std::move(rate);
  std::int64_t net = money_to_minor_units(unit_net * quantity);
  std::int64_t product = net * rate_percent * 100;
  std::int64_t tax = (product >= 0 ? product + 5000 : product - 5000) / 10000;
  item.net_amount = static_cast<double>(net) / 100;
  item.tax_amount = static_cast<double>(tax) / 100;
  item.gross_amount = static_cast<double>(net + tax) / 100;
  return item;
}

// Totals as the sums of the lines.
inline void add_up(SalesInvoice& invoice) {
  std::int64_t net = 0, tax = 0, gross = 0;
  for (const auto& item : invoice.items) {
    net += money_to_minor_units(item.net_amount);
    tax += money_to_minor_units(item.tax_amount);
    gross += money_to_minor_units(item.gross_amount);
  }
  invoice.net_total = static_cast<double>(net) / 100;
  invoice.tax_total = static_cast<double>(tax) / 100;
  invoice.gross_total = static_cast<double>(gross) / 100;
}

// An issued domestic VAT invoice: lines at 23 % and 8 %, a bank transfer
// with a due date.
inline SalesInvoice plain_invoice() {
  SalesInvoice invoice;
  invoice.id = 1;
  invoice.invoice_number = "FV/2025/09/0001";
  invoice.seller_profile_id = "profile-1";
  invoice.status = InvoiceStatus::Issued;
  invoice.issue_date = "2025-09-15";
  invoice.issue_place = "Łódź";
  invoice.sale_date = "2025-09-14";
  invoice.due_date = "2025-09-29";
  invoice.seller_name = "Halvik Sklep Sp. z o.o.";
  invoice.seller_tax_id = "PL 526-025-02-74";
  invoice.seller_address = "ul. Piotrkowska 1, 90-001 Łódź";
  invoice.seller_street = "ul. Piotrkowska 1";
  invoice.seller_post_code = "90-001";
  invoice.seller_city = "Łódź";
  invoice.seller_email = "sklep@example.pl";
  invoice.seller_country = "PL";
  invoice.buyer_name = "Jan Kowalski & Syn \"Hurt\"";
  invoice.buyer_tax_id = "7740001454";
  invoice.buyer_address = "ul. Długa 5, 00-238 Warszawa";
  invoice.buyer_street = "ul. Długa 5";
  invoice.buyer_post_code = "00-238";
  invoice.buyer_city = "Warszawa";
  invoice.buyer_company = true;
  invoice.buyer_country = "PL";
  invoice.currency = "PLN";
  invoice.payment_method = "przelew";
  invoice.payment_state = "UNPAID";
  invoice.bank_account = "PL61 1090-1014 0000 0712 1981 2874";
  invoice.bank_swift = "WBKPPLPP";
  invoice.revision = 2;
  invoice.created_at = "2025-09-15T08:00:00+00:00";
  invoice.updated_at = "2025-09-15T09:30:00.5+00:00";
  invoice.issued_at = "2025-09-15T09:30:00.5+00:00";
  invoice.items.push_back(line(1, "Kubek <ceramiczny>", 3, 10.0, "23", 23));
  invoice.items.push_back(line(2, "Książka", 1, 19.99, "8", 8));
  invoice.items[0].sku = "KUB-01";
  invoice.items[0].ean = "5901234123457";
  invoice.items[0].discount = 1.0;
  invoice.items[0].net_amount = 29.0;
  invoice.items[0].tax_amount = 6.67;
  invoice.items[0].gross_amount = 35.67;
  add_up(invoice);
  return invoice;
}

}  // namespace kx::invoices::fa3_fixtures
