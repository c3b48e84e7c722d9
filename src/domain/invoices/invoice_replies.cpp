// domain/invoices/invoice_replies.cpp
#include "domain/invoices/invoice_replies.h"

#include <array>

namespace kx::invoices {

using json::json_entry_bool;
using json::json_entry_f64;
using json::json_entry_i64;
using json::json_entry_opt_f64;
using json::json_entry_opt_i64;
using json::json_map_entry_opt_str;
using json::json_map_entry_str;
using json::ReplyWriter;

std::string_view invoice_document_type_text(InvoiceDocumentType value) {
  static constexpr std::array<std::string_view, 2> kTexts{"INVOICE", "CORRECTION"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view fa3_invoice_kind_text(Fa3InvoiceKind value) {
  static constexpr std::array<std::string_view, 7> kTexts{"VAT", "KOR", "ZAL", "ROZ", "UPR", "KOR_ZAL", "KOR_ROZ"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view invoice_status_text(InvoiceStatus value) {
  static constexpr std::array<std::string_view, 4> kTexts{"DRAFT", "ISSUED", "PAID", "CANCELLED"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view ksef_status_text(KsefStatus value) {
  static constexpr std::array<std::string_view, 6> kTexts{"NOT_SENT", "PENDING",  "ACCEPTED",
                                                          "REJECTED", "OFFLINE", "NOT_REQUIRED"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view tax_treatment_text(TaxTreatment value) {
  static constexpr std::array<std::string_view, 5> kTexts{"DOMESTIC", "EU_B2B", "OSS", "EXPORT", "EXEMPT"};
  return kTexts[static_cast<std::size_t>(value)];
}

void json_entry_invoice_document_type(ReplyWriter& out, std::string_view key, InvoiceDocumentType value) {
  json_map_entry_str(out, key, invoice_document_type_text(value));
}

void json_entry_invoice_kind(ReplyWriter& out, std::string_view key, Fa3InvoiceKind value) {
  json_map_entry_str(out, key, fa3_invoice_kind_text(value));
}

void json_entry_tax_treatment(ReplyWriter& out, std::string_view key, TaxTreatment value) {
  json_map_entry_str(out, key, tax_treatment_text(value));
}

namespace {

void write_item(const SalesInvoiceItem& item, ReplyWriter& out) {
  out.begin_object();
  json_entry_i64(out, "id", item.id);
  json_entry_i64(out, "position", item.position);
  json_map_entry_str(out, "name", item.name);
  json_map_entry_opt_str(out, "sku", item.sku);
  json_entry_f64(out, "quantity", item.quantity);
  json_map_entry_str(out, "unit", item.unit);
  json_entry_f64(out, "unitNet", item.unit_net);
  json_map_entry_str(out, "taxRate", item.tax_rate);
  json_entry_f64(out, "netAmount", item.net_amount);
  json_entry_f64(out, "taxAmount", item.tax_amount);
  json_entry_f64(out, "grossAmount", item.gross_amount);
  json_map_entry_opt_str(out, "ean", item.ean);
  json_map_entry_opt_str(out, "pkwiu", item.pkwiu);
  json_map_entry_opt_str(out, "cn", item.cn);
  json_map_entry_opt_str(out, "pkob", item.pkob);
  json_map_entry_opt_str(out, "gtu", item.gtu);
  json_entry_opt_f64(out, "discount", item.discount);
  out.end_object();
}

}  // namespace

void write_invoice_record_json(const SalesInvoice& invoice, ReplyWriter& out) {
  out.begin_object();
  json_entry_i64(out, "id", invoice.id);
  json_map_entry_opt_str(out, "invoiceNumber", invoice.invoice_number);
  json_entry_invoice_document_type(out, "documentType", invoice.document_type);
  json_entry_invoice_kind(out, "invoiceKind", invoice.invoice_kind);
  json_map_entry_opt_str(out, "sellerProfileId", invoice.seller_profile_id);
  json_map_entry_str(out, "status", invoice_status_text(invoice.status));
  json_map_entry_str(out, "ksefStatus", ksef_status_text(invoice.ksef_status));
  json_map_entry_opt_str(out, "ksefNumber", invoice.ksef_number);
  json_entry_opt_i64(out, "orderDbId", invoice.order_db_id);
  json_map_entry_opt_str(out, "externalOrderId", invoice.external_order_id);
  json_entry_opt_i64(out, "correctedInvoiceId", invoice.corrected_invoice_id);
  json_map_entry_opt_str(out, "correctionReason", invoice.correction_reason);
  json_map_entry_str(out, "issueDate", invoice.issue_date);
  json_map_entry_opt_str(out, "issuePlace", invoice.issue_place);
  json_map_entry_str(out, "saleDate", invoice.sale_date);
  json_map_entry_opt_str(out, "periodFrom", invoice.period_from);
  json_map_entry_opt_str(out, "periodTo", invoice.period_to);
  json_map_entry_opt_str(out, "dueDate", invoice.due_date);
  json_map_entry_str(out, "sellerName", invoice.seller_name);
  json_map_entry_opt_str(out, "sellerTaxId", invoice.seller_tax_id);
  json_map_entry_str(out, "sellerAddress", invoice.seller_address);
  json_map_entry_opt_str(out, "sellerStreet", invoice.seller_street);
  json_map_entry_opt_str(out, "sellerPostCode", invoice.seller_post_code);
  json_map_entry_opt_str(out, "sellerCity", invoice.seller_city);
  json_map_entry_opt_str(out, "sellerEmail", invoice.seller_email);
  json_map_entry_opt_str(out, "sellerPhone", invoice.seller_phone);
  json_map_entry_str(out, "sellerCountry", invoice.seller_country);
  json_map_entry_str(out, "buyerName", invoice.buyer_name);
  json_map_entry_opt_str(out, "buyerTaxId", invoice.buyer_tax_id);
  json_map_entry_str(out, "buyerAddress", invoice.buyer_address);
  json_map_entry_opt_str(out, "buyerStreet", invoice.buyer_street);
  json_map_entry_opt_str(out, "buyerPostCode", invoice.buyer_post_code);
  json_map_entry_opt_str(out, "buyerCity", invoice.buyer_city);
  json_map_entry_opt_str(out, "buyerEmail", invoice.buyer_email);
  json_map_entry_opt_str(out, "buyerPhone", invoice.buyer_phone);
  json_entry_bool(out, "buyerCompany", invoice.buyer_company);
  json_map_entry_opt_str(out, "buyerTaxNoKind", invoice.buyer_tax_no_kind);
  json_map_entry_str(out, "buyerCountry", invoice.buyer_country);
  json_map_entry_str(out, "currency", invoice.currency);
  json_entry_opt_f64(out, "currencyRate", invoice.currency_rate);
  json_map_entry_opt_str(out, "currencyRateDate", invoice.currency_rate_date);
  json_map_entry_str(out, "paymentMethod", invoice.payment_method);
  json_map_entry_str(out, "paymentState", invoice.payment_state);
  json_map_entry_opt_str(out, "paymentDate", invoice.payment_date);
  json_map_entry_opt_str(out, "bankAccount", invoice.bank_account);
  json_map_entry_opt_str(out, "bankSwift", invoice.bank_swift);
  json_entry_bool(out, "splitPayment", invoice.split_payment);
  json_entry_bool(out, "cashAccounting", invoice.cash_accounting);
  json_entry_bool(out, "selfBilling", invoice.self_billing);
  json_entry_bool(out, "reverseCharge", invoice.reverse_charge);
  json_map_entry_opt_str(out, "marginScheme", invoice.margin_scheme);
  json_entry_opt_i64(out, "correctionEffect", invoice.correction_effect);
  json_map_entry_str(out, "fa3PayloadJson", invoice.fa3_payload_json);
  json_map_entry_opt_str(out, "fa3XmlHash", invoice.fa3_xml_hash);
  json_map_entry_opt_str(out, "ksefEnvironment", invoice.ksef_environment);
  json_map_entry_opt_str(out, "ksefSubmissionId", invoice.ksef_submission_id);
  json_map_entry_opt_str(out, "ksefSessionReference", invoice.ksef_session_reference);
  json_map_entry_opt_str(out, "ksefInvoiceReference", invoice.ksef_invoice_reference);
  json_map_entry_opt_str(out, "ksefErrorCode", invoice.ksef_error_code);
  json_entry_bool(out, "ksefOfflineMode", invoice.ksef_offline_mode);
  json_map_entry_opt_str(out, "ksefOfflineDeadline", invoice.ksef_offline_deadline);
  json_entry_tax_treatment(out, "taxTreatment", invoice.tax_treatment);
  json_map_entry_opt_str(out, "exemptTaxKind", invoice.exempt_tax_kind);
  json_map_entry_opt_str(out, "npTaxKind", invoice.np_tax_kind);
  json_entry_f64(out, "netTotal", invoice.net_total);
  json_entry_f64(out, "taxTotal", invoice.tax_total);
  json_entry_f64(out, "grossTotal", invoice.gross_total);
  json_entry_f64(out, "paidAmount", invoice.paid_amount);
  json_map_entry_opt_str(out, "notes", invoice.notes);
  json_entry_i64(out, "revision", invoice.revision);
  json_map_entry_str(out, "createdAt", invoice.created_at);
  json_map_entry_str(out, "updatedAt", invoice.updated_at);
  json_map_entry_opt_str(out, "issuedAt", invoice.issued_at);
  out.key("items");
  out.begin_array();
  for (const auto& item : invoice.items) write_item(item, out);
  out.end_array();
  out.end_object();
}

void write_invoice_list_json(std::span<const SalesInvoice> invoices, ReplyWriter& out) {
  out.begin_array();
  for (const auto& invoice : invoices) write_invoice_record_json(invoice, out);
  out.end_array();
}

void write_invoice_or_null_json(const std::optional<SalesInvoice>& invoice, ReplyWriter& out) {
  if (invoice) {
    write_invoice_record_json(*invoice, out);
  } else {
    out.null();
  }
}

}  // namespace kx::invoices
