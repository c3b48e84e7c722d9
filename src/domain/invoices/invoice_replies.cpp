// domain/invoices/invoice_replies.cpp
#include "domain/invoices/invoice_replies.h"

#include <array>

namespace kx::invoices {

using json::json_map_entry_str;
using json::ReplyWriter;

// Turns sales invoices into the JSON the invoices view receives, and enumeration values into their
// fixed texts. A list or a single optional invoice goes through `write_invoice_record_json`, which
// writes the members one after another and hands each line to `write_item`; both rely on small
// entry helpers that put out a ready-quoted key and then one value. Nothing is kept between calls:
// the output gathers in the `ReplyWriter` the caller passes. The text tables are indexed by the
// enumerator's number, so table and enumeration must stay in the same order.
std::string_view invoice_document_type_text(InvoiceDocumentType value) {
  static constexpr std::array<std::string_view, 2> kTexts{"INVOICE", "CORRECTION"};
  return kTexts[static_cast<std::size_t>(value)];
}

// The enumerator's number picks the text: `KorZal` is 5 and gives "KOR_ZAL". The index is not
// checked, so the value must be a declared enumerator.
std::string_view fa3_invoice_kind_text(Fa3InvoiceKind value) {
  static constexpr std::array<std::string_view, 7> kTexts{"VAT", "KOR", "ZAL", "ROZ", "UPR", "KOR_ZAL", "KOR_ROZ"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view invoice_status_text(InvoiceStatus value) {
  // The array size is written out by hand. A new status needs a larger size and its text at the
  // same position; a size raised without a text would leave an empty string there.
  static constexpr std::array<std::string_view, 4> kTexts{"DRAFT", "ISSUED", "PAID", "CANCELLED"};
  return kTexts[static_cast<std::size_t>(value)];
}

std::string_view ksef_status_text(KsefStatus value) {
  // `invoice_store.cpp` holds the same texts in the same order for reading the column back; change
  // both tables together or stored values stop matching.
  static constexpr std::array<std::string_view, 6> kTexts{"NOT_SENT", "PENDING", "ACCEPTED",
                                                          "REJECTED", "OFFLINE", "NOT_REQUIRED"};
  return kTexts[static_cast<std::size_t>(value)];
}

// Inserting a treatment in the middle shifts every later number, so enumeration, this table and
// the parsing table must all move in step: `Oss` is 2 and must find "OSS" at index 2.
std::string_view tax_treatment_text(TaxTreatment value) {
  static constexpr std::array<std::string_view, 5> kTexts{"DOMESTIC", "EU_B2B", "OSS", "EXPORT", "EXEMPT"};
  return kTexts[static_cast<std::size_t>(value)];
}

// Takes a plain key such as `documentType`, unlike the helpers below, which want the key already
// quoted and with its colon.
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

// The reply of a register's list runs to tens of megabytes: members are
// written with their keys quoted when compiling (every key here is plain
// ASCII, so quoting it needs no escapes) instead of escaping each key again
// for every invoice. The output is the same as the shared member writers'.
#define KX_QUOTED_KEY(name) "\"" name "\":"

// `quoted_key` must come from `KX_QUOTED_KEY`, which turns id into "id": with quotes and colon. A
// bare name passed here would come out unquoted and break the JSON.
void text_entry(ReplyWriter& out, std::string_view quoted_key, std::string_view value) {
  out.written_key(quoted_key);
  out.string(value);
}
// The key goes out before the value is looked at, so an absent text still leaves its member in the
// object.
void opt_text_entry(ReplyWriter& out, std::string_view quoted_key, const std::optional<std::string>& value) {
  out.written_key(quoted_key);
  out.optional_string(value);
}
void integer_entry(ReplyWriter& out, std::string_view quoted_key, std::int64_t value) {
  out.written_key(quoted_key);
  out.integer(value);
}
// An absent value becomes null rather than 0, so the view can tell a missing order id from a real
// number.
void opt_integer_entry(ReplyWriter& out, std::string_view quoted_key, std::optional<std::int64_t> value) {
  out.written_key(quoted_key);
  if (value) {
    out.integer(*value);
  } else {
    out.null();
  }
}
void number_entry(ReplyWriter& out, std::string_view quoted_key, double value) {
  out.written_key(quoted_key);
  out.number(value);
}
// Null here means that no value is stored; a stored 0 is still written as a number.
void opt_number_entry(ReplyWriter& out, std::string_view quoted_key, std::optional<double> value) {
  out.written_key(quoted_key);
  if (value) {
    out.number(*value);
  } else {
    out.null();
  }
}
void flag_entry(ReplyWriter& out, std::string_view quoted_key, bool value) {
  out.written_key(quoted_key);
  out.boolean(value);
}
// The enumeration helpers look the text up and pass it on to `text_entry`, so these values travel
// as ordinary JSON strings.
void document_type_entry(ReplyWriter& out, std::string_view quoted_key, InvoiceDocumentType value) {
  text_entry(out, quoted_key, invoice_document_type_text(value));
}
void kind_entry(ReplyWriter& out, std::string_view quoted_key, Fa3InvoiceKind value) {
  text_entry(out, quoted_key, fa3_invoice_kind_text(value));
}
void treatment_entry(ReplyWriter& out, std::string_view quoted_key, TaxTreatment value) {
  text_entry(out, quoted_key, tax_treatment_text(value));
}

// The helper must match the field: an optional member needs an `opt_` one, a required member a
// plain one. A field added to `SalesInvoiceItem` reaches the view only once it has a line here.
void write_item(const SalesInvoiceItem& item, ReplyWriter& out) {
  out.begin_object();
  integer_entry(out, KX_QUOTED_KEY("id"), item.id);
  integer_entry(out, KX_QUOTED_KEY("position"), item.position);
  text_entry(out, KX_QUOTED_KEY("name"), item.name);
  opt_text_entry(out, KX_QUOTED_KEY("sku"), item.sku);
  number_entry(out, KX_QUOTED_KEY("quantity"), item.quantity);
  text_entry(out, KX_QUOTED_KEY("unit"), item.unit);
  number_entry(out, KX_QUOTED_KEY("unitNet"), item.unit_net);
  // The rate is sent as text because it may be a code instead of a percentage.
  text_entry(out, KX_QUOTED_KEY("taxRate"), item.tax_rate);
  number_entry(out, KX_QUOTED_KEY("netAmount"), item.net_amount);
  number_entry(out, KX_QUOTED_KEY("taxAmount"), item.tax_amount);
  number_entry(out, KX_QUOTED_KEY("grossAmount"), item.gross_amount);
  opt_text_entry(out, KX_QUOTED_KEY("ean"), item.ean);
  opt_text_entry(out, KX_QUOTED_KEY("pkwiu"), item.pkwiu);
  opt_text_entry(out, KX_QUOTED_KEY("cn"), item.cn);
  opt_text_entry(out, KX_QUOTED_KEY("pkob"), item.pkob);
  opt_text_entry(out, KX_QUOTED_KEY("gtu"), item.gtu);
  // Null when the line has no discount; lines priced by `invoice_item_validate` leave a zero
  // discount out, so those never show 0 here.
  opt_number_entry(out, KX_QUOTED_KEY("discount"), item.discount);
  out.end_object();
}

}  // namespace

// Objects are written straight from the record without an intermediate tree, so the order of these
// calls is the order of the members in the reply. Each call needs a key of its own: a key used
// twice would put two members of the same name into one object.
void write_invoice_record_json(const SalesInvoice& invoice, ReplyWriter& out) {
  out.begin_object();
  integer_entry(out, KX_QUOTED_KEY("id"), invoice.id);
  // Null until a number has been stored, which is how a draft without one reaches the view.
  opt_text_entry(out, KX_QUOTED_KEY("invoiceNumber"), invoice.invoice_number);
  document_type_entry(out, KX_QUOTED_KEY("documentType"), invoice.document_type);
  kind_entry(out, KX_QUOTED_KEY("invoiceKind"), invoice.invoice_kind);
  opt_text_entry(out, KX_QUOTED_KEY("sellerProfileId"), invoice.seller_profile_id);
  // Status and KSeF status have no entry helper of their own, so their texts are looked up in
  // place.
  text_entry(out, KX_QUOTED_KEY("status"), invoice_status_text(invoice.status));
  text_entry(out, KX_QUOTED_KEY("ksefStatus"), ksef_status_text(invoice.ksef_status));
  opt_text_entry(out, KX_QUOTED_KEY("ksefNumber"), invoice.ksef_number);
  opt_integer_entry(out, KX_QUOTED_KEY("orderDbId"), invoice.order_db_id);
  opt_text_entry(out, KX_QUOTED_KEY("externalOrderId"), invoice.external_order_id);
  opt_integer_entry(out, KX_QUOTED_KEY("correctedInvoiceId"), invoice.corrected_invoice_id);
  opt_text_entry(out, KX_QUOTED_KEY("correctionReason"), invoice.correction_reason);
  text_entry(out, KX_QUOTED_KEY("issueDate"), invoice.issue_date);
  opt_text_entry(out, KX_QUOTED_KEY("issuePlace"), invoice.issue_place);
  text_entry(out, KX_QUOTED_KEY("saleDate"), invoice.sale_date);
  opt_text_entry(out, KX_QUOTED_KEY("periodFrom"), invoice.period_from);
  opt_text_entry(out, KX_QUOTED_KEY("periodTo"), invoice.period_to);
  opt_text_entry(out, KX_QUOTED_KEY("dueDate"), invoice.due_date);
  text_entry(out, KX_QUOTED_KEY("sellerName"), invoice.seller_name);
  opt_text_entry(out, KX_QUOTED_KEY("sellerTaxId"), invoice.seller_tax_id);
  text_entry(out, KX_QUOTED_KEY("sellerAddress"), invoice.seller_address);
  opt_text_entry(out, KX_QUOTED_KEY("sellerStreet"), invoice.seller_street);
  opt_text_entry(out, KX_QUOTED_KEY("sellerPostCode"), invoice.seller_post_code);
  opt_text_entry(out, KX_QUOTED_KEY("sellerCity"), invoice.seller_city);
  opt_text_entry(out, KX_QUOTED_KEY("sellerEmail"), invoice.seller_email);
  opt_text_entry(out, KX_QUOTED_KEY("sellerPhone"), invoice.seller_phone);
  text_entry(out, KX_QUOTED_KEY("sellerCountry"), invoice.seller_country);
  text_entry(out, KX_QUOTED_KEY("buyerName"), invoice.buyer_name);
  opt_text_entry(out, KX_QUOTED_KEY("buyerTaxId"), invoice.buyer_tax_id);
  text_entry(out, KX_QUOTED_KEY("buyerAddress"), invoice.buyer_address);
  opt_text_entry(out, KX_QUOTED_KEY("buyerStreet"), invoice.buyer_street);
  opt_text_entry(out, KX_QUOTED_KEY("buyerPostCode"), invoice.buyer_post_code);
  opt_text_entry(out, KX_QUOTED_KEY("buyerCity"), invoice.buyer_city);
  opt_text_entry(out, KX_QUOTED_KEY("buyerEmail"), invoice.buyer_email);
  opt_text_entry(out, KX_QUOTED_KEY("buyerPhone"), invoice.buyer_phone);
  flag_entry(out, KX_QUOTED_KEY("buyerCompany"), invoice.buyer_company);
  opt_text_entry(out, KX_QUOTED_KEY("buyerTaxNoKind"), invoice.buyer_tax_no_kind);
  text_entry(out, KX_QUOTED_KEY("buyerCountry"), invoice.buyer_country);
  text_entry(out, KX_QUOTED_KEY("currency"), invoice.currency);
  opt_number_entry(out, KX_QUOTED_KEY("currencyRate"), invoice.currency_rate);
  opt_text_entry(out, KX_QUOTED_KEY("currencyRateDate"), invoice.currency_rate_date);
  text_entry(out, KX_QUOTED_KEY("paymentMethod"), invoice.payment_method);
  text_entry(out, KX_QUOTED_KEY("paymentState"), invoice.payment_state);
  opt_text_entry(out, KX_QUOTED_KEY("paymentDate"), invoice.payment_date);
  opt_text_entry(out, KX_QUOTED_KEY("bankAccount"), invoice.bank_account);
  opt_text_entry(out, KX_QUOTED_KEY("bankSwift"), invoice.bank_swift);
  flag_entry(out, KX_QUOTED_KEY("splitPayment"), invoice.split_payment);
  flag_entry(out, KX_QUOTED_KEY("cashAccounting"), invoice.cash_accounting);
  flag_entry(out, KX_QUOTED_KEY("selfBilling"), invoice.self_billing);
  flag_entry(out, KX_QUOTED_KEY("reverseCharge"), invoice.reverse_charge);
  opt_text_entry(out, KX_QUOTED_KEY("marginScheme"), invoice.margin_scheme);
  opt_integer_entry(out, KX_QUOTED_KEY("correctionEffect"), invoice.correction_effect);
  // The stored JSON is sent as a string, not as a nested object: {} arrives as "{}" and the
  // receiver has to parse it once more.
  text_entry(out, KX_QUOTED_KEY("fa3PayloadJson"), invoice.fa3_payload_json);
  opt_text_entry(out, KX_QUOTED_KEY("fa3XmlHash"), invoice.fa3_xml_hash);
  opt_text_entry(out, KX_QUOTED_KEY("ksefEnvironment"), invoice.ksef_environment);
  opt_text_entry(out, KX_QUOTED_KEY("ksefSubmissionId"), invoice.ksef_submission_id);
  opt_text_entry(out, KX_QUOTED_KEY("ksefSessionReference"), invoice.ksef_session_reference);
  opt_text_entry(out, KX_QUOTED_KEY("ksefInvoiceReference"), invoice.ksef_invoice_reference);
  opt_text_entry(out, KX_QUOTED_KEY("ksefErrorCode"), invoice.ksef_error_code);
  flag_entry(out, KX_QUOTED_KEY("ksefOfflineMode"), invoice.ksef_offline_mode);
  opt_text_entry(out, KX_QUOTED_KEY("ksefOfflineDeadline"), invoice.ksef_offline_deadline);
  treatment_entry(out, KX_QUOTED_KEY("taxTreatment"), invoice.tax_treatment);
  opt_text_entry(out, KX_QUOTED_KEY("exemptTaxKind"), invoice.exempt_tax_kind);
  opt_text_entry(out, KX_QUOTED_KEY("npTaxKind"), invoice.np_tax_kind);
  number_entry(out, KX_QUOTED_KEY("netTotal"), invoice.net_total);
  number_entry(out, KX_QUOTED_KEY("taxTotal"), invoice.tax_total);
  number_entry(out, KX_QUOTED_KEY("grossTotal"), invoice.gross_total);
  number_entry(out, KX_QUOTED_KEY("paidAmount"), invoice.paid_amount);
  opt_text_entry(out, KX_QUOTED_KEY("notes"), invoice.notes);
  integer_entry(out, KX_QUOTED_KEY("revision"), invoice.revision);
  text_entry(out, KX_QUOTED_KEY("createdAt"), invoice.created_at);
  text_entry(out, KX_QUOTED_KEY("updatedAt"), invoice.updated_at);
  opt_text_entry(out, KX_QUOTED_KEY("issuedAt"), invoice.issued_at);
  // The array has no entry helper, so its key is written by hand and the value must follow at
  // once.
  out.written_key(KX_QUOTED_KEY("items"));
  out.begin_array();
  // An invoice without lines gives an empty array, never null.
  for (const auto& item : invoice.items) write_item(item, out);
  out.end_array();
  out.end_object();
}

#undef KX_QUOTED_KEY

// Invoices are written in the order of the span, with no sorting or filtering here, so the caller
// decides what the view shows first.
void write_invoice_list_json(std::span<const SalesInvoice> invoices, ReplyWriter& out) {
  out.begin_array();
  for (const auto& invoice : invoices) write_invoice_record_json(invoice, out);
  out.end_array();
}

// No invoice is a normal answer, written as null, so the receiver can tell it from a failed
// command.
void write_invoice_or_null_json(const std::optional<SalesInvoice>& invoice, ReplyWriter& out) {
  if (invoice) {
    write_invoice_record_json(*invoice, out);
  } else {
    out.null();
  }
}

}  // namespace kx::invoices
