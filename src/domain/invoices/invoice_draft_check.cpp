// domain/invoices/invoice_draft_check.cpp
#include "domain/invoices/invoice_draft_check.h"

#include "domain/invoices/fa3_document.h"
#include "domain/invoices/invoice_lines.h"
#include "support/clock.h"

namespace kx::invoices {

// Builds the invoice an unsaved draft would become and runs the FA(3) check on it, without
// touching the database. The header is copied member by member, the lines are numbered, and the
// totals are computed from them. A member that is not in the copy list keeps its default, so a new
// header field has to be added there or the check will not see its value.
SalesInvoice invoice_draft_as_sales_invoice(const InvoiceDraft& draft) {
  SalesInvoice out;
  const InvoiceHeader& h = draft;
  // A run of member copies, laid out by hand.
  // clang-format off
#define KX_COPY(member) out.member = h.member;
  KX_COPY(document_type) KX_COPY(invoice_kind) KX_COPY(seller_profile_id) KX_COPY(order_db_id)
  KX_COPY(external_order_id) KX_COPY(corrected_invoice_id) KX_COPY(correction_reason) KX_COPY(issue_date)
  KX_COPY(issue_place) KX_COPY(sale_date) KX_COPY(period_from) KX_COPY(period_to) KX_COPY(due_date)
  KX_COPY(seller_name) KX_COPY(seller_tax_id) KX_COPY(seller_address) KX_COPY(seller_street)
  KX_COPY(seller_post_code) KX_COPY(seller_city) KX_COPY(seller_email) KX_COPY(seller_phone)
  KX_COPY(seller_country) KX_COPY(buyer_name) KX_COPY(buyer_tax_id) KX_COPY(buyer_address) KX_COPY(buyer_street)
  KX_COPY(buyer_post_code) KX_COPY(buyer_city) KX_COPY(buyer_email) KX_COPY(buyer_phone) KX_COPY(buyer_company)
  KX_COPY(buyer_tax_no_kind) KX_COPY(buyer_country) KX_COPY(currency) KX_COPY(currency_rate)
  KX_COPY(currency_rate_date) KX_COPY(payment_method) KX_COPY(payment_state) KX_COPY(payment_date)
  KX_COPY(bank_account) KX_COPY(bank_swift) KX_COPY(split_payment) KX_COPY(cash_accounting) KX_COPY(self_billing)
  KX_COPY(reverse_charge) KX_COPY(margin_scheme) KX_COPY(correction_effect) KX_COPY(fa3_payload_json)
  KX_COPY(ksef_offline_mode) KX_COPY(tax_treatment) KX_COPY(exempt_tax_kind) KX_COPY(np_tax_kind) KX_COPY(notes)
#undef KX_COPY
      // clang-format on
      std::int64_t position = 1;  // as the store numbers lines
  for (const InvoiceDraftLine& line : draft.lines) {
    SalesInvoiceItem item;
    // Counts from 1 in draft order, like insert_lines, so a position the check sees is the one the
    // saved line will have.
    item.position = position++;
    item.name = line.name;
    item.sku = line.sku;
    item.quantity = line.quantity;
    item.unit = line.unit;
    item.unit_net = line.unit_net;
    item.tax_rate = line.tax_rate;
    item.net_amount = line.net_amount;
    item.tax_amount = line.tax_amount;
    item.gross_amount = line.gross_amount;
    item.ean = line.ean;
    item.pkwiu = line.pkwiu;
    item.cn = line.cn;
    item.pkob = line.pkob;
    item.gtu = line.gtu;
    item.discount = line.discount;
    out.items.push_back(std::move(item));
  }
  // invoice_save_draft computes its totals with the same function from the same lines, so the
  // checked totals equal the stored ones.
  const InvoiceTotals totals = invoice_lines_totals(draft.lines);
  out.net_total = totals.net;
  out.tax_total = totals.tax;
  out.gross_total = totals.gross;
  return out;
}

// The returned check keeps only the clock pointer, so a clock passed in must outlive it.
InvoiceDraftCheck fa3_invoice_draft_check(Clock* clock) {
  return [clock](const InvoiceDraft& draft) -> Status {
    // Resolved on each call, so every check uses the time of its own save and not the time of
    // registration.
    Clock& now_source = clock_or_system(clock);
    return fa3_check_invoice_for_save(invoice_draft_as_sales_invoice(draft), nullptr, now_source.now_utc());
  };
}

}  // namespace kx::invoices
