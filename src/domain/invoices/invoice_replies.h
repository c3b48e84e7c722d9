// domain/invoices/invoice_replies.h
//
// The sales invoice as the invoices view receives it: `SalesInvoice` (74
// members, its lines last) and `SalesInvoiceItem` (17 members), with the
// value texts of the invoice enumerations. `list_invoices` replies with an
// array of these objects ([] when there are none), `get_invoice_for_order`
// with one object or null. Members are written in the order of the structs;
// every member is always written; amounts and rates are floating numbers
// written by the reply writer's number rule (null when not finite). Dates
// and times are written as the invoice register stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/reply_writer.h"

namespace kx::invoices {

enum class InvoiceDocumentType : std::uint8_t { Invoice, Correction };
enum class Fa3InvoiceKind : std::uint8_t { Vat, Kor, Zal, Roz, Upr, KorZal, KorRoz };
enum class InvoiceStatus : std::uint8_t { Draft, Issued, Paid, Cancelled };
enum class KsefStatus : std::uint8_t { NotSent, Pending, Accepted, Rejected, Offline, NotRequired };
enum class TaxTreatment : std::uint8_t { Domestic, EuB2b, Oss, Export, Exempt };

// "INVOICE", "CORRECTION".
std::string_view invoice_document_type_text(InvoiceDocumentType value);
// "VAT", "KOR", "ZAL", "ROZ", "UPR", "KOR_ZAL", "KOR_ROZ".
std::string_view fa3_invoice_kind_text(Fa3InvoiceKind value);
// "DRAFT", "ISSUED", "PAID", "CANCELLED".
std::string_view invoice_status_text(InvoiceStatus value);
// "NOT_SENT", "PENDING", "ACCEPTED", "REJECTED", "OFFLINE", "NOT_REQUIRED".
std::string_view ksef_status_text(KsefStatus value);
// "DOMESTIC", "EU_B2B", "OSS", "EXPORT", "EXEMPT".
std::string_view tax_treatment_text(TaxTreatment value);

struct SalesInvoiceItem {
  std::int64_t id = 0;
  std::int64_t position = 0;
  std::string name;
  std::optional<std::string> sku;
  double quantity = 0;
  std::string unit;
  double unit_net = 0;
  std::string tax_rate;  // as text: a percentage or a rate code
  double net_amount = 0;
  double tax_amount = 0;
  double gross_amount = 0;
  std::optional<std::string> ean;
  std::optional<std::string> pkwiu;
  std::optional<std::string> cn;
  std::optional<std::string> pkob;
  std::optional<std::string> gtu;
  std::optional<double> discount;
  bool operator==(const SalesInvoiceItem&) const = default;
};

struct SalesInvoice {
  std::int64_t id = 0;
  std::optional<std::string> invoice_number;
  InvoiceDocumentType document_type = InvoiceDocumentType::Invoice;
  Fa3InvoiceKind invoice_kind = Fa3InvoiceKind::Vat;
  std::optional<std::string> seller_profile_id;
  InvoiceStatus status = InvoiceStatus::Draft;
  KsefStatus ksef_status = KsefStatus::NotSent;
  std::optional<std::string> ksef_number;
  std::optional<std::int64_t> order_db_id;
  std::optional<std::string> external_order_id;
  std::optional<std::int64_t> corrected_invoice_id;
  std::optional<std::string> correction_reason;
  std::string issue_date;
  std::optional<std::string> issue_place;
  std::string sale_date;
  std::optional<std::string> period_from;
  std::optional<std::string> period_to;
  std::optional<std::string> due_date;
  std::string seller_name;
  std::optional<std::string> seller_tax_id;
  std::string seller_address;
  std::optional<std::string> seller_street;
  std::optional<std::string> seller_post_code;
  std::optional<std::string> seller_city;
  std::optional<std::string> seller_email;
  std::optional<std::string> seller_phone;
  std::string seller_country;
  std::string buyer_name;
  std::optional<std::string> buyer_tax_id;
  std::string buyer_address;
  std::optional<std::string> buyer_street;
  std::optional<std::string> buyer_post_code;
  std::optional<std::string> buyer_city;
  std::optional<std::string> buyer_email;
  std::optional<std::string> buyer_phone;
  bool buyer_company = false;
  std::optional<std::string> buyer_tax_no_kind;
  std::string buyer_country;
  std::string currency;
  std::optional<double> currency_rate;
  std::optional<std::string> currency_rate_date;
  std::string payment_method;
  std::string payment_state;
  std::optional<std::string> payment_date;
  std::optional<std::string> bank_account;
  std::optional<std::string> bank_swift;
  bool split_payment = false;
  bool cash_accounting = false;
  bool self_billing = false;
  bool reverse_charge = false;
  std::optional<std::string> margin_scheme;
  std::optional<std::int64_t> correction_effect;
  std::string fa3_payload_json = "{}";  // stored JSON text, written as a text
  std::optional<std::string> fa3_xml_hash;
  std::optional<std::string> ksef_environment;
  std::optional<std::string> ksef_submission_id;
  std::optional<std::string> ksef_session_reference;
  std::optional<std::string> ksef_invoice_reference;
  std::optional<std::string> ksef_error_code;
  bool ksef_offline_mode = false;
  std::optional<std::string> ksef_offline_deadline;
  TaxTreatment tax_treatment = TaxTreatment::Domestic;
  std::optional<std::string> exempt_tax_kind;
  std::optional<std::string> np_tax_kind;
  double net_total = 0;
  double tax_total = 0;
  double gross_total = 0;
  double paid_amount = 0;
  std::optional<std::string> notes;
  std::int64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> issued_at;
  std::vector<SalesInvoiceItem> items;  // in the invoice's order
  bool operator==(const SalesInvoice&) const = default;
};

// One invoice object with its lines.
void write_invoice_record_json(const SalesInvoice& invoice, json::ReplyWriter& out);
// The reply of `list_invoices`: an array of invoice objects.
void write_invoice_list_json(std::span<const SalesInvoice> invoices, json::ReplyWriter& out);
// The reply of `get_invoice_for_order`: the invoice object or null.
void write_invoice_or_null_json(const std::optional<SalesInvoice>& invoice, json::ReplyWriter& out);

// Enumeration members: the separator, the key, ":" and the value text.
void json_entry_invoice_document_type(json::ReplyWriter& out, std::string_view key, InvoiceDocumentType value);
void json_entry_invoice_kind(json::ReplyWriter& out, std::string_view key, Fa3InvoiceKind value);
void json_entry_tax_treatment(json::ReplyWriter& out, std::string_view key, TaxTreatment value);

}  // namespace kx::invoices
