// The invoice reply object and its lines: golden replies.
#include "domain/invoices/invoice_replies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kx::invoices {
namespace {

// Runs one invoice through a fresh writer and takes its text, so the golden comparisons see
// exactly what the record writer produced.
std::string written(const SalesInvoice& invoice) {
  json::ReplyWriter out;
  write_invoice_record_json(invoice, out);
  return out.take();
}

// The smallest invoice these tests start from. Fields not set here keep the defaults of the type,
// and the first golden reply depends on them: status DRAFT, kind VAT, treatment DOMESTIC, payload
// "{}" and revision 0. A changed default therefore fails that test even when the writer is
// untouched.
SalesInvoice draft() {
  SalesInvoice invoice;
  invoice.id = 3;
  invoice.issue_date = "2024-05-01";
  invoice.sale_date = "2024-04-30";
  invoice.seller_name = "Sklep";
  invoice.seller_address = "Polna 1, 00-001 Warszawa";
  invoice.seller_country = "PL";
  invoice.buyer_name = "Jan Nowak";
  invoice.buyer_address = "Lipowa 2, 80-001 Gda\u0144sk";
  invoice.buyer_country = "PL";
  invoice.currency = "PLN";
  invoice.payment_method = "TRANSFER";
  invoice.payment_state = "UNPAID";
  invoice.created_at = "2024-05-01T10:00:00Z";
  invoice.updated_at = "2024-05-01T10:00:00Z";
  return invoice;
}

// Pins the reply for unset fields: an absent optional is written as null and its key stays in
// place, flags are written as false, and an invoice without lines has an empty array rather than
// null.
TEST(InvoiceRepliesTest, ADraftWithoutLinesWritesNullsAndAnEmptyList) {
  std::string text = written(draft());
  // The comparison is on raw text, so the order of the keys and the form of the numbers count too.
  // Zero amounts are written as 0.0 because they are doubles, while the integer revision is
  // written as 0.
  EXPECT_EQ(text,
            "{\"id\":3,\"invoiceNumber\":null,\"documentType\":\"INVOICE\",\"invoiceKind\":\"VAT\","
            "\"sellerProfileId\":null,\"status\":\"DRAFT\",\"ksefStatus\":\"NOT_SENT\",\"ksefNumber\":null,"
            "\"orderDbId\":null,\"externalOrderId\":null,\"correctedInvoiceId\":null,\"correctionReason\":null,"
            "\"issueDate\":\"2024-05-01\",\"issuePlace\":null,\"saleDate\":\"2024-04-30\",\"periodFrom\":null,"
            "\"periodTo\":null,\"dueDate\":null,\"sellerName\":\"Sklep\",\"sellerTaxId\":null,"
            "\"sellerAddress\":\"Polna 1, 00-001 Warszawa\",\"sellerStreet\":null,\"sellerPostCode\":null,"
            "\"sellerCity\":null,\"sellerEmail\":null,\"sellerPhone\":null,\"sellerCountry\":\"PL\","
            "\"buyerName\":\"Jan Nowak\",\"buyerTaxId\":null,\"buyerAddress\":\"Lipowa 2, 80-001 Gda\u0144sk\","
            "\"buyerStreet\":null,\"buyerPostCode\":null,\"buyerCity\":null,\"buyerEmail\":null,\"buyerPhone\":null,"
            "\"buyerCompany\":false,\"buyerTaxNoKind\":null,\"buyerCountry\":\"PL\",\"currency\":\"PLN\","
            "\"currencyRate\":null,\"currencyRateDate\":null,\"paymentMethod\":\"TRANSFER\","
            "\"paymentState\":\"UNPAID\",\"paymentDate\":null,\"bankAccount\":null,\"bankSwift\":null,"
            "\"splitPayment\":false,\"cashAccounting\":false,\"selfBilling\":false,\"reverseCharge\":false,"
            "\"marginScheme\":null,\"correctionEffect\":null,\"fa3PayloadJson\":\"{}\",\"fa3XmlHash\":null,"
            "\"ksefEnvironment\":null,\"ksefSubmissionId\":null,\"ksefSessionReference\":null,"
            "\"ksefInvoiceReference\":null,\"ksefErrorCode\":null,\"ksefOfflineMode\":false,"
            "\"ksefOfflineDeadline\":null,\"taxTreatment\":\"DOMESTIC\",\"exemptTaxKind\":null,\"npTaxKind\":null,"
            "\"netTotal\":0.0,\"taxTotal\":0.0,\"grossTotal\":0.0,\"paidAmount\":0.0,\"notes\":null,\"revision\":0,"
            "\"createdAt\":\"2024-05-01T10:00:00Z\",\"updatedAt\":\"2024-05-01T10:00:00Z\",\"issuedAt\":null,"
            "\"items\":[]}");
  // Parsing shows that the text is well-formed JSON, and the size counts its top-level keys, with
  // items as one of them. Adding or removing a key means changing this number along with both
  // golden texts.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 74u);
}

// The counterpart of the empty draft: the fields that were null there get a value here, so the two
// golden texts together cover both forms of each optional field. Payment method, payment state and
// the main dates still come from the draft.
TEST(InvoiceRepliesTest, AFullCorrectionWithLines) {
  SalesInvoice invoice = draft();
  invoice.invoice_number = "FK/1/05/2024";
  invoice.document_type = InvoiceDocumentType::Correction;
  invoice.invoice_kind = Fa3InvoiceKind::KorZal;
  invoice.seller_profile_id = "main";
  invoice.status = InvoiceStatus::Issued;
  invoice.ksef_status = KsefStatus::NotRequired;
  invoice.ksef_number = "5260000000-20240501-ABC";
  // This id is a number and is written without quotes, while the external order id below is text
  // and is quoted.
  invoice.order_db_id = 42;
  invoice.external_order_id = "A-1";
  invoice.corrected_invoice_id = 2;
  invoice.correction_reason = "Zwrot";
  invoice.issue_place = "Warszawa";
  invoice.period_from = "2024-04-01";
  invoice.period_to = "2024-04-30";
  invoice.due_date = "2024-05-15";
  invoice.seller_tax_id = "5260000000";
  invoice.seller_street = "Polna 1";
  invoice.seller_post_code = "00-001";
  invoice.seller_city = "Warszawa";
  invoice.seller_email = "s@example.pl";
  invoice.seller_phone = "22";
  invoice.buyer_name = "Firma \"Ko\u0144\" \\ Sp.\nz o.o.\x01";
  invoice.buyer_tax_id = "1234567890";
  invoice.buyer_street = "Lipowa 2";
  invoice.buyer_post_code = "80-001";
  invoice.buyer_city = "Gda\u0144sk";
  invoice.buyer_email = "b@example.pl";
  invoice.buyer_phone = "58";
  invoice.buyer_company = true;
  invoice.buyer_tax_no_kind = "NIP";
  invoice.currency = "EUR";
  invoice.currency_rate = 4.0;  // a whole rate keeps ".0"
  invoice.currency_rate_date = "2024-04-30";
  invoice.payment_date = "2024-05-02";
  invoice.bank_account = "PL61109010140000071219812874";
  invoice.bank_swift = "WBKPPLPP";
  invoice.split_payment = true;
  invoice.cash_accounting = true;
  invoice.self_billing = true;
  invoice.reverse_charge = true;
  invoice.margin_scheme = "TOWARY_UZYWANE";
  // An integer, so it is written as 1, without the ".0" that a whole double such as the currency
  // rate gets.
  invoice.correction_effect = 1;
  invoice.fa3_payload_json = R"({"footer":"Dzi\u0119kujemy"})";
  invoice.fa3_xml_hash = "abc";
  invoice.ksef_environment = "test";
  invoice.ksef_submission_id = "sub-1";
  invoice.ksef_session_reference = "ses-1";
  invoice.ksef_invoice_reference = "inv-1";
  invoice.ksef_error_code = "21405";
  invoice.ksef_offline_mode = true;
  invoice.ksef_offline_deadline = "2024-05-02T23:59:59Z";
  invoice.tax_treatment = TaxTreatment::EuB2b;
  invoice.exempt_tax_kind = "A";
  invoice.np_tax_kind = "I";
  invoice.net_total = -100.5;
  // Three decimals on purpose: the writer outputs the value as it is and does not round it to two
  // places.
  invoice.tax_total = -23.115;
  invoice.gross_total = std::numeric_limits<double>::infinity();  // not finite: null
  // A very large value is written in exponent form, as 1e21, and gets no ".0".
  invoice.paid_amount = 1e21;
  // Empty text is a value and is written as "", unlike the unset notes of the draft, which are
  // null.
  invoice.notes = "";
  invoice.revision = 4;
  invoice.issued_at = "2024-05-01T10:05:00Z";
  // The first line has its optional fields filled and the second leaves them out, which gives null
  // for the sku, the codes and the discount. The amounts omitted from the second line are plain
  // doubles and come out as 0.0. A discount of 0.0 on the first line is still written as 0.0, so a
  // zero and an absent discount stay distinct. Designated initializers must follow the order in
  // which the members are declared.
  invoice.items = {
      SalesInvoiceItem{.id = 9,
                       .position = 1,
                       .name = "Kubek",
                       .sku = "K-1",
                       .quantity = 2,
                       .unit = "szt",
                       .unit_net = 10.5,
                       .tax_rate = "23",
                       .net_amount = 21,
                       .tax_amount = 4.83,
                       .gross_amount = 25.83,
                       .ean = "5900000000001",
                       .pkwiu = "23.41",
                       .cn = "6912",
                       .pkob = "1",
                       .gtu = "GTU_06",
                       .discount = 0.0},
      SalesInvoiceItem{.id = 10,
                       .position = 2,
                       .name = "Us\u0142uga",
                       .quantity = 0.5,
                       .unit = "h",
                       .unit_net = std::nan(""),
                       .tax_rate = "zw"},
  };
  // The lines are written with the values they hold, without the tidying done when a line is
  // validated: the rate "zw" stays in lower case. The whole quantity 2 appears as 2.0, and the
  // unit price that is not a number appears as null. Both lines carry the same keys in the same
  // order.
  EXPECT_EQ(written(invoice),
            "{\"id\":3,\"invoiceNumber\":\"FK/1/05/2024\",\"documentType\":\"CORRECTION\",\"invoiceKind\":\"KOR_ZAL\","
            "\"sellerProfileId\":\"main\",\"status\":\"ISSUED\",\"ksefStatus\":\"NOT_REQUIRED\","
            "\"ksefNumber\":\"5260000000-20240501-ABC\",\"orderDbId\":42,\"externalOrderId\":\"A-1\","
            "\"correctedInvoiceId\":2,\"correctionReason\":\"Zwrot\",\"issueDate\":\"2024-05-01\","
            "\"issuePlace\":\"Warszawa\",\"saleDate\":\"2024-04-30\",\"periodFrom\":\"2024-04-01\","
            "\"periodTo\":\"2024-04-30\",\"dueDate\":\"2024-05-15\",\"sellerName\":\"Sklep\","
            "\"sellerTaxId\":\"5260000000\",\"sellerAddress\":\"Polna 1, 00-001 Warszawa\","
            "\"sellerStreet\":\"Polna 1\",\"sellerPostCode\":\"00-001\",\"sellerCity\":\"Warszawa\","
            "\"sellerEmail\":\"s@example.pl\",\"sellerPhone\":\"22\",\"sellerCountry\":\"PL\","
            "\"buyerName\":\"Firma \\\"Ko\u0144\\\" \\\\ Sp.\\nz o.o.\\u0001\",\"buyerTaxId\":\"1234567890\","
            "\"buyerAddress\":\"Lipowa 2, 80-001 Gda\u0144sk\",\"buyerStreet\":\"Lipowa 2\","
            "\"buyerPostCode\":\"80-001\",\"buyerCity\":\"Gda\u0144sk\",\"buyerEmail\":\"b@example.pl\","
            "\"buyerPhone\":\"58\",\"buyerCompany\":true,\"buyerTaxNoKind\":\"NIP\",\"buyerCountry\":\"PL\","
            "\"currency\":\"EUR\",\"currencyRate\":4.0,\"currencyRateDate\":\"2024-04-30\","
            "\"paymentMethod\":\"TRANSFER\",\"paymentState\":\"UNPAID\",\"paymentDate\":\"2024-05-02\","
            "\"bankAccount\":\"PL61109010140000071219812874\",\"bankSwift\":\"WBKPPLPP\",\"splitPayment\":true,"
            "\"cashAccounting\":true,\"selfBilling\":true,\"reverseCharge\":true,"
            "\"marginScheme\":\"TOWARY_UZYWANE\",\"correctionEffect\":1,"
            "\"fa3PayloadJson\":\"{\\\"footer\\\":\\\"Dzi\\\\u0119kujemy\\\"}\",\"fa3XmlHash\":\"abc\","
            "\"ksefEnvironment\":\"test\",\"ksefSubmissionId\":\"sub-1\",\"ksefSessionReference\":\"ses-1\","
            "\"ksefInvoiceReference\":\"inv-1\",\"ksefErrorCode\":\"21405\",\"ksefOfflineMode\":true,"
            "\"ksefOfflineDeadline\":\"2024-05-02T23:59:59Z\",\"taxTreatment\":\"EU_B2B\",\"exemptTaxKind\":\"A\","
            "\"npTaxKind\":\"I\",\"netTotal\":-100.5,\"taxTotal\":-23.115,\"grossTotal\":null,\"paidAmount\":1e21,"
            "\"notes\":\"\",\"revision\":4,\"createdAt\":\"2024-05-01T10:00:00Z\","
            "\"updatedAt\":\"2024-05-01T10:00:00Z\",\"issuedAt\":\"2024-05-01T10:05:00Z\","
            "\"items\":[{\"id\":9,\"position\":1,\"name\":\"Kubek\",\"sku\":\"K-1\",\"quantity\":2.0,\"unit\":\"szt\","
            "\"unitNet\":10.5,\"taxRate\":\"23\",\"netAmount\":21.0,\"taxAmount\":4.83,\"grossAmount\":25.83,"
            "\"ean\":\"5900000000001\",\"pkwiu\":\"23.41\",\"cn\":\"6912\",\"pkob\":\"1\",\"gtu\":\"GTU_06\","
            "\"discount\":0.0},"
            "{\"id\":10,\"position\":2,\"name\":\"Us\u0142uga\",\"sku\":null,\"quantity\":0.5,\"unit\":\"h\","
            "\"unitNet\":null,\"taxRate\":\"zw\",\"netAmount\":0.0,\"taxAmount\":0.0,\"grossAmount\":0.0,"
            "\"ean\":null,\"pkwiu\":null,\"cn\":null,\"pkob\":null,\"gtu\":null,\"discount\":null}]}");
}

// The optional does hold a value here, but JSON has no way to write NaN, so the reply looks the
// same as for a missing rate.
TEST(InvoiceRepliesTest, ARateThatIsNotANumberIsNull) {
  SalesInvoice invoice = draft();
  invoice.currency_rate = std::nan("");
  // The commas on both sides and the full key make the match cover the entire value, so a longer
  // text that merely begins with null would not pass.
  EXPECT_NE(written(invoice).find(",\"currencyRate\":null,"), std::string::npos);
}

// These texts are part of the reply, so renaming an enumerator must not change them. Compound
// names take an underscore, as in KorZal to "KOR_ZAL" and EuB2b to "EU_B2B".
TEST(InvoiceRepliesTest, EnumerationTexts) {
  const std::pair<Fa3InvoiceKind, std::string_view> kinds[] = {
      {Fa3InvoiceKind::Vat, "VAT"},       {Fa3InvoiceKind::Kor, "KOR"}, {Fa3InvoiceKind::Zal, "ZAL"},
      {Fa3InvoiceKind::Roz, "ROZ"},       {Fa3InvoiceKind::Upr, "UPR"}, {Fa3InvoiceKind::KorZal, "KOR_ZAL"},
      {Fa3InvoiceKind::KorRoz, "KOR_ROZ"}};
  for (const auto& [kind, text] : kinds) EXPECT_EQ(fa3_invoice_kind_text(kind), text);
  const std::pair<KsefStatus, std::string_view> ksef[] = {
      {KsefStatus::NotSent, "NOT_SENT"},  {KsefStatus::Pending, "PENDING"}, {KsefStatus::Accepted, "ACCEPTED"},
      {KsefStatus::Rejected, "REJECTED"}, {KsefStatus::Offline, "OFFLINE"}, {KsefStatus::NotRequired, "NOT_REQUIRED"}};
  for (const auto& [status, text] : ksef) EXPECT_EQ(ksef_status_text(status), text);
  const std::pair<TaxTreatment, std::string_view> treatments[] = {{TaxTreatment::Domestic, "DOMESTIC"},
                                                                  {TaxTreatment::EuB2b, "EU_B2B"},
                                                                  {TaxTreatment::Oss, "OSS"},
                                                                  {TaxTreatment::Export, "EXPORT"},
                                                                  {TaxTreatment::Exempt, "EXEMPT"}};
  for (const auto& [treatment, text] : treatments) EXPECT_EQ(tax_treatment_text(treatment), text);
  // Just two statuses are checked directly, since DRAFT and ISSUED already appear in the golden
  // replies above.
  EXPECT_EQ(invoice_status_text(InvoiceStatus::Paid), "PAID");
  EXPECT_EQ(invoice_status_text(InvoiceStatus::Cancelled), "CANCELLED");
}

// Covers the wrappers around a record. No invoices gives an empty array, and a missing single
// invoice gives the JSON word null, so the reply is valid JSON in both cases and not empty text.
TEST(InvoiceRepliesTest, ListAndSingleReplies) {
  json::ReplyWriter none;
  write_invoice_list_json({}, none);
  EXPECT_EQ(none.text(), "[]");
  std::vector<SalesInvoice> one{draft()};
  json::ReplyWriter list;
  write_invoice_list_json(one, list);
  // The expected text is built from the single-record writer, so a record inside a list must match
  // the one sent alone, with nothing added but the brackets. A new field therefore needs no change
  // here.
  EXPECT_EQ(list.text(), "[" + written(draft()) + "]");
  json::ReplyWriter missing;
  write_invoice_or_null_json(std::nullopt, missing);
  EXPECT_EQ(missing.text(), "null");
}

}  // namespace
}  // namespace kx::invoices
