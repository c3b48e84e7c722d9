// domain/invoices/corrections.cpp
#include "domain/invoices/corrections.h"

#include "domain/invoices/invoice_store.h"
#include "domain/invoices/invoice_text.h"

namespace kx::invoices {

// Builds the draft that cancels a stored invoice and saves it as a new document.
// invoice_correction_create checks the reason and the original's status, copies the original's
// header into an InvoiceDraft, takes the kind from correction_kind_of and the lines from
// correction_lines_reversed, and hands the result to invoice_save_draft. The checks run before the
// draft is filled, so a refused request saves nothing. Nothing here is shared between calls, and
// the original is only read.
std::vector<InvoiceDraftLine> correction_lines_reversed(std::span<const SalesInvoiceItem> items) {
  std::vector<InvoiceDraftLine> lines;
  lines.reserve(items.size());
  for (const auto& item : items) {
    InvoiceDraftLine line;
    line.name = item.name;
    line.sku = item.sku;
    line.quantity = -item.quantity;
    line.unit = item.unit;
    // The unit price keeps its sign because the quantity carries the minus: 3 x 10.00 = 30.00
    // becomes -3 x 10.00 = -30.00. Negating both would give a positive product beside a negative
    // net amount.
    line.unit_net = item.unit_net;
    line.tax_rate = item.tax_rate;
    // The stored amounts are negated, not computed again from price and rate, so any rounding in
    // them is kept and each line plus its reversal sums to zero.
    line.net_amount = -item.net_amount;
    line.tax_amount = -item.tax_amount;
    line.gross_amount = -item.gross_amount;
    line.ean = item.ean;
    line.pkwiu = item.pkwiu;
    line.cn = item.cn;
    line.pkob = item.pkob;
    line.gtu = item.gtu;
    line.discount = item.discount;
    lines.push_back(std::move(line));
  }
  return lines;
}

Fa3InvoiceKind correction_kind_of(Fa3InvoiceKind corrected) {
  switch (corrected) {
    case Fa3InvoiceKind::Zal:
    case Fa3InvoiceKind::KorZal: return Fa3InvoiceKind::KorZal;
    case Fa3InvoiceKind::Roz:
    case Fa3InvoiceKind::KorRoz: return Fa3InvoiceKind::KorRoz;
    case Fa3InvoiceKind::Vat:
    case Fa3InvoiceKind::Kor:
    case Fa3InvoiceKind::Upr: break;
  }
  // Reached through the break above: a correction of a plain correction is again a Kor, so the
  // kind stays stable along a chain of corrections.
  return Fa3InvoiceKind::Kor;
}

Result<std::int64_t> invoice_correction_create(sqlite3* connection, std::string_view owner, std::int64_t original_id,
                                               std::string_view reason, WallTime now, const InvoiceDraftCheck& check) {
  std::string kept = trimmed(reason);
  // A reason of blanks alone counts as missing. The limit of 512 is in bytes and applies to the
  // text as passed, before trimming.
  if (kept.empty() || reason.size() > 512)
    return fail(AppError::invoice("invoice.correction.reason", "correction reason is required"));
  SalesInvoice original = TRY(invoice_get_by_id(connection, owner, original_id));
  // Paid is accepted beside Issued; a draft has to be edited instead, since there is no issued
  // document to correct.
  if (original.status != InvoiceStatus::Issued && original.status != InvoiceStatus::Paid)
    return fail(AppError::invoice("invoice.correction.original_status", "correction requires an issued invoice"));

  InvoiceDraft draft;
  draft.owner = std::string(owner);
  draft.document_type = InvoiceDocumentType::Correction;
  draft.invoice_kind = correction_kind_of(original.invoice_kind);
  draft.corrected_invoice_id = original.id;
  draft.correction_reason = std::move(kept);
  draft.correction_effect = 2;
  draft.issue_date = local_date_text(now);
  // The payment state starts afresh even when the original is Paid; fa3_write_body writes
  // Zaplacono only for "PAID", so the correction does not claim a payment.
  draft.payment_state = "UNPAID";
  draft.ksef_offline_mode = false;
  draft.order_db_id = original.order_db_id;
  draft.external_order_id = original.external_order_id;
  draft.seller_profile_id = original.seller_profile_id;
  draft.sale_date = original.sale_date;
  draft.issue_place = original.issue_place;
  draft.period_from = original.period_from;
  draft.period_to = original.period_to;
  draft.seller_name = original.seller_name;
  draft.seller_tax_id = original.seller_tax_id;
  draft.seller_address = original.seller_address;
  draft.seller_street = original.seller_street;
  draft.seller_post_code = original.seller_post_code;
  draft.seller_city = original.seller_city;
  draft.seller_email = original.seller_email;
  draft.seller_phone = original.seller_phone;
  draft.seller_country = original.seller_country;
  draft.buyer_name = original.buyer_name;
  draft.buyer_tax_id = original.buyer_tax_id;
  draft.buyer_address = original.buyer_address;
  draft.buyer_street = original.buyer_street;
  draft.buyer_post_code = original.buyer_post_code;
  draft.buyer_city = original.buyer_city;
  draft.buyer_email = original.buyer_email;
  draft.buyer_phone = original.buyer_phone;
  draft.buyer_company = original.buyer_company;
  draft.buyer_tax_no_kind = original.buyer_tax_no_kind;
  draft.buyer_country = original.buyer_country;
  draft.currency = original.currency;
  draft.currency_rate = original.currency_rate;
  draft.currency_rate_date = original.currency_rate_date;
  draft.payment_method = original.payment_method;
  draft.bank_account = original.bank_account;
  draft.bank_swift = original.bank_swift;
  draft.split_payment = original.split_payment;
  draft.cash_accounting = original.cash_accounting;
  draft.self_billing = original.self_billing;
  draft.reverse_charge = original.reverse_charge;
  draft.margin_scheme = original.margin_scheme;
  draft.tax_treatment = original.tax_treatment;
  draft.exempt_tax_kind = original.exempt_tax_kind;
  draft.np_tax_kind = original.np_tax_kind;
  // The extra FA(3) data goes along unchanged, so the correction repeats the original's additional
  // descriptions and footer.
  draft.fa3_payload_json = original.fa3_payload_json;
  draft.lines = correction_lines_reversed(original.items);
  return invoice_save_draft(connection, std::nullopt, std::nullopt, draft, now, check);
}

}  // namespace kx::invoices
