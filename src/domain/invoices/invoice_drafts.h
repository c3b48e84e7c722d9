// domain/invoices/invoice_drafts.h
//
// Saving invoice drafts: the `SaveInvoiceInput` that the invoices view sends
// (and that a draft from an order proposes), the tidied `InvoiceDraft`, and
// the save core `invoice_save_draft` that checks a draft's header and writes
// the invoice row, its lines and its audit row in one transaction. Only a
// DRAFT can be changed; numbers, payment and deletion are elsewhere.
//
// The order of work, which decides what a faulty input is told:
//   1. every line checked and priced (invoice_lines.h), the first failure wins;
//   2. the header tidied (trimmed, codes upper-cased, blanks absent);
//   3. the header checks of invoice_save_draft, in their fixed order;
//   4. the draft check of the caller (InvoiceDraftCheck), when given;
//   5. the transaction: current state and revision, row, lines, audit, commit.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "domain/invoices/invoice_lines.h"
#include "domain/invoices/invoice_replies.h"
#include "support/app_error.h"
#include "support/json/command_lists.h"
#include "support/json/record.h"
#include "support/time.h"

namespace kx::invoices {

constexpr auto json_enum(std::type_identity<InvoiceDocumentType>) {
  using E = InvoiceDocumentType;
  return json::enumeration<E>({{"INVOICE", E::Invoice}, {"CORRECTION", E::Correction}});
}
constexpr auto json_enum(std::type_identity<Fa3InvoiceKind>) {
  using E = Fa3InvoiceKind;
  return json::enumeration<E>({{"VAT", E::Vat},
                               {"KOR", E::Kor},
                               {"ZAL", E::Zal},
                               {"ROZ", E::Roz},
                               {"UPR", E::Upr},
                               {"KOR_ZAL", E::KorZal},
                               {"KOR_ROZ", E::KorRoz}});
}
constexpr auto json_enum(std::type_identity<TaxTreatment>) {
  using E = TaxTreatment;
  return json::enumeration<E>(
      {{"DOMESTIC", E::Domestic}, {"EU_B2B", E::EuB2b}, {"OSS", E::Oss}, {"EXPORT", E::Export}, {"EXEMPT", E::Exempt}});
}

// The invoice header: every stored field a draft carries, as sent (in a
// SaveInvoiceInput) or tidied (in an InvoiceDraft).
struct InvoiceHeader {
  InvoiceDocumentType document_type = InvoiceDocumentType::Invoice;
  Fa3InvoiceKind invoice_kind = Fa3InvoiceKind::Vat;
  std::optional<std::string> seller_profile_id;
  std::optional<std::int64_t> order_db_id;
  std::optional<std::string> external_order_id;
  std::optional<std::int64_t> corrected_invoice_id;
  std::optional<std::string> correction_reason;
  std::string issue_date;  // kept exactly as sent
  std::optional<std::string> issue_place;
  std::string sale_date;  // kept exactly as sent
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
  std::string payment_state = "UNPAID";
  std::optional<std::string> payment_date;
  std::optional<std::string> bank_account;
  std::optional<std::string> bank_swift;
  bool split_payment = false;
  bool cash_accounting = false;
  bool self_billing = false;
  bool reverse_charge = false;
  std::optional<std::string> margin_scheme;
  std::optional<std::int64_t> correction_effect;
  std::string fa3_payload_json = "{}";
  bool ksef_offline_mode = false;
  TaxTreatment tax_treatment = TaxTreatment::Domestic;
  std::optional<std::string> exempt_tax_kind;
  std::optional<std::string> np_tax_kind;
  std::optional<std::string> notes;
  bool operator==(const InvoiceHeader&) const = default;
};

// The argument `input` of `save_invoice` (56 keys).
struct SaveInvoiceInput : InvoiceHeader {
  std::optional<std::int64_t> id;                 // absent: a new draft
  std::optional<std::int64_t> expected_revision;  // absent: no revision check
  std::vector<InvoiceItemInput> items;
  bool operator==(const SaveInvoiceInput&) const = default;
};

namespace detail {
// A field of the header, declared on SaveInvoiceInput.
template <class M>
constexpr auto header_field(std::string_view key, M InvoiceHeader::*member) {
  return json::field<SaveInvoiceInput, M>(key, static_cast<M SaveInvoiceInput::*>(member));
}
template <class M>
constexpr auto header_defaulted(std::string_view key, M InvoiceHeader::*member) {
  return json::defaulted<SaveInvoiceInput, M>(key, static_cast<M SaveInvoiceInput::*>(member));
}
}  // namespace detail

constexpr auto json_record(std::type_identity<SaveInvoiceInput>) {
  using namespace kx::json;
  using detail::header_defaulted;
  using detail::header_field;
  using R = SaveInvoiceInput;
  using H = InvoiceHeader;
  return record<R>(
      "SaveInvoiceInput", field("id", &R::id), field("expectedRevision", &R::expected_revision),
      header_field("documentType", &H::document_type), header_defaulted("invoiceKind", &H::invoice_kind),
      header_field("sellerProfileId", &H::seller_profile_id), header_field("orderDbId", &H::order_db_id),
      header_field("externalOrderId", &H::external_order_id),
      header_field("correctedInvoiceId", &H::corrected_invoice_id),
      header_field("correctionReason", &H::correction_reason), header_field("issueDate", &H::issue_date),
      header_field("issuePlace", &H::issue_place), header_field("saleDate", &H::sale_date),
      header_field("periodFrom", &H::period_from), header_field("periodTo", &H::period_to),
      header_field("dueDate", &H::due_date), header_field("sellerName", &H::seller_name),
      header_field("sellerTaxId", &H::seller_tax_id), header_field("sellerAddress", &H::seller_address),
      header_field("sellerStreet", &H::seller_street), header_field("sellerPostCode", &H::seller_post_code),
      header_field("sellerCity", &H::seller_city), header_field("sellerEmail", &H::seller_email),
      header_field("sellerPhone", &H::seller_phone), header_field("sellerCountry", &H::seller_country),
      header_field("buyerName", &H::buyer_name), header_field("buyerTaxId", &H::buyer_tax_id),
      header_field("buyerAddress", &H::buyer_address), header_field("buyerStreet", &H::buyer_street),
      header_field("buyerPostCode", &H::buyer_post_code), header_field("buyerCity", &H::buyer_city),
      header_field("buyerEmail", &H::buyer_email), header_field("buyerPhone", &H::buyer_phone),
      header_defaulted("buyerCompany", &H::buyer_company), header_field("buyerTaxNoKind", &H::buyer_tax_no_kind),
      header_field("buyerCountry", &H::buyer_country), header_field("currency", &H::currency),
      header_field("currencyRate", &H::currency_rate), header_field("currencyRateDate", &H::currency_rate_date),
      header_field("paymentMethod", &H::payment_method), header_defaulted("paymentState", &H::payment_state),
      header_field("paymentDate", &H::payment_date), header_field("bankAccount", &H::bank_account),
      header_field("bankSwift", &H::bank_swift), header_defaulted("splitPayment", &H::split_payment),
      header_defaulted("cashAccounting", &H::cash_accounting), header_defaulted("selfBilling", &H::self_billing),
      header_defaulted("reverseCharge", &H::reverse_charge), header_field("marginScheme", &H::margin_scheme),
      header_field("correctionEffect", &H::correction_effect), header_defaulted("fa3PayloadJson", &H::fa3_payload_json),
      header_defaulted("ksefOfflineMode", &H::ksef_offline_mode), header_field("taxTreatment", &H::tax_treatment),
      header_field("exemptTaxKind", &H::exempt_tax_kind), header_field("npTaxKind", &H::np_tax_kind),
      header_field("notes", &H::notes), field("items", &R::items));
}

// A tidied draft ready for the save core: the owner, the header and the
// checked lines in the order sent.
struct InvoiceDraft : InvoiceHeader {
  std::string owner;
  std::vector<InvoiceDraftLine> lines;
  bool operator==(const InvoiceDraft&) const = default;
};

// A check of the caller's run on the draft after the header checks and
// before anything is written (the FA(3) schema's checks); its failure is the
// save's failure.
using InvoiceDraftCheck = std::function<Status(const InvoiceDraft&)>;

// Steps 1 and 2 of the order above: the lines checked and priced (negative
// quantities allowed for corrections), then the header tidied.
[[nodiscard]] Result<InvoiceDraft> invoice_draft_from_input(std::string owner, const SaveInvoiceInput& input);

// Steps 3 to 5 on the held connection: the id of the stored invoice. With
// `id` it replaces that DRAFT (header and lines) and raises its revision;
// without, it inserts a new DRAFT.
[[nodiscard]] Result<std::int64_t> invoice_save_draft(sqlite3* connection, std::optional<std::int64_t> id,
                                                      std::optional<std::int64_t> expected_revision,
                                                      const InvoiceDraft& draft, WallTime now,
                                                      const InvoiceDraftCheck& check = {});

}  // namespace kx::invoices

KX_JSON_EXTERN_READERS(kx::invoices::SaveInvoiceInput);
