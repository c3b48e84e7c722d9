// The FA(3) document: golden documents of every invoice kind, each checked
// by the program's own schema check and, independently, by xmllint with the
// packed schema and catalog; the refusals of what the schema or the totals
// would not carry; the writer's text rules.
#include "domain/invoices/fa3_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "domain/invoices/fa3_body.h"
#include "domain/invoices/fa3_fixtures.h"
#include "domain/invoices/fa3_schema.h"
#include "domain/invoices/fa3_text.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace kx::invoices {
namespace {

using namespace fa3_fixtures;

// Points into the source tree, so a golden update rewrites the files kept there and not a copy in
// the build folder.
std::string golden_path(const std::string& name) {
  return std::string(KX_SOURCE_DIR) + "/tests/domain/invoices/golden/" + name + ".xml";
}

// Read as binary, so the comparison with the built document is byte for byte. A missing file gives
// an empty text, which shows up as a mismatch.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// xmllint, offline, with the packed schema and its catalog: an oracle that
// shares no code with the program's check.
bool xmllint_accepts(const std::string& path, std::string& output) {
  const std::string schemas = std::string(KX_SOURCE_DIR) + "/resources/schemas/ksef";
  // The quotes are needed because the schema's file name contains parentheses, which the shell
  // would interpret. --nonet forbids fetching over the network, so imported schemas resolve
  // through the catalog, and 2>&1 brings the error messages into the output.
  const std::string command = "XML_CATALOG_FILES='" + schemas + "/catalog.xml' xmllint --nonet --noout --schema '" +
                              schemas + "/fa3/schemat_FA(3)_v1-0E.xsd' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // Zero only when xmllint ran and accepted the document; a shell that cannot find xmllint also
  // ends with a non-zero status.
  return pclose(pipe) == 0;
}

// Three rates in one invoice: 2 x 45.50 = 91.00 at 0, 300.00 exempt, and 4 x 2.50 = 10.00 at 23.
// The spaces around zw check that the rate is trimmed before it is looked up.
SalesInvoice zero_and_exempt() {
  SalesInvoice invoice = plain_invoice();
  invoice.invoice_number = "FV/2025/09/0002";
  invoice.items = {line(1, "Książka drukowana", 2, 45.5, "0", 0), line(2, "Usługa szkoleniowa", 1, 300, " zw ", 0),
                   line(3, "Zakładka", 4, 2.5, "23", 23)};
  invoice.exempt_tax_kind = "art. 43 ust. 1 pkt 29 ustawy";
  // Has to follow the last change to the items: the builder refuses an invoice whose stored totals
  // differ from its lines.
  add_up(invoice);
  return invoice;
}

// The lines carry no VAT, 1200.00 under oo and 1700.00 under np, since a reverse charge over lines
// with VAT is refused for its totals.
SalesInvoice reverse_charge() {
  SalesInvoice invoice = plain_invoice();
  invoice.invoice_number = "FV/2025/09/0003";
  invoice.reverse_charge = true;
  invoice.tax_treatment = TaxTreatment::EuB2b;
  invoice.buyer_name = "Muster GmbH";
  invoice.buyer_tax_id = "DE 123456789";
  invoice.buyer_country = "DE";
  invoice.buyer_address = "Hauptstraße 1, 10115 Berlin";
  invoice.buyer_street = "Hauptstraße 1";
  invoice.buyer_post_code = "10115";
  invoice.buyer_city = "Berlin";
  invoice.items = {line(1, "Montaż regałów", 10, 120, "oo", 0), line(2, "Regał", 2, 850, "np", 0)};
  add_up(invoice);
  return invoice;
}

// The lines keep ordinary rates, 23 and zw, next to the margin scheme.
SalesInvoice margin() {
  SalesInvoice invoice = plain_invoice();
  invoice.invoice_number = "FV/2025/09/0004";
  invoice.margin_scheme = "travel";
  invoice.items = {line(1, "Wycieczka Kraków", 2, 1000, "23", 23), line(2, "Ubezpieczenie", 2, 50, "zw", 0)};
  add_up(invoice);
  return invoice;
}

SalesInvoice euro() {
  SalesInvoice invoice = plain_invoice();
  invoice.invoice_number = "FV/2025/09/0005";
  invoice.currency = "EUR";
  invoice.currency_rate = 4.2618;
  // A foreign currency comes with its rate and the day of that rate; four decimals are accepted
  // here, while seven are refused further down.
  invoice.currency_rate_date = "2025-09-12";
  invoice.buyer_name = "Ελληνική Εταιρεία";
  invoice.buyer_tax_id = "EL094259216";
  // Greece has two codes: GR as the country, EL as the prefix of its VAT numbers.
  invoice.buyer_country = "GR";
  invoice.buyer_address = "Odos Ermou 10, 105 63 Athina";
  // Only the street is left out, so the document has to be built from the whole address line plus
  // post code and city.
  invoice.buyer_street = std::nullopt;
  invoice.buyer_post_code = "105 63";
  invoice.buyer_city = "Athina";
  invoice.tax_treatment = TaxTreatment::Domestic;
  // The second line has a fraction as its quantity: 0.125 x 8 = 1.00 net.
  invoice.items = {line(1, "Lampa", 2, 40.25, "23", 23), line(2, "Żarówka", 0.125, 8, "8", 8)};
  add_up(invoice);
  return invoice;
}

// Starts from a copy of the corrected invoice, so seller, buyer and currency carry over, and then
// replaces what must differ. The items hold the change and not the state after it: -1 x 10.00 at
// 23 gives -10.00 net and -2.30 VAT.
SalesInvoice correction_of(const SalesInvoice& original, std::string number) {
  SalesInvoice invoice = original;
  // Must differ from the original's id, which corrected_invoice_id keeps. Corrections chain this
  // way: the second one gets the first id plus 200 and points at plus 100.
  invoice.id = original.id + 100;
  invoice.invoice_number = std::move(number);
  invoice.document_type = InvoiceDocumentType::Correction;
  invoice.invoice_kind = Fa3InvoiceKind::Kor;
  invoice.corrected_invoice_id = original.id;
  invoice.correction_reason = "Zwrot części towaru";
  invoice.correction_effect = 1;
  // The copy brought the original's number along; the correction has not been given one of its
  // own.
  invoice.ksef_number = std::nullopt;
  invoice.issue_date = "2025-09-20";
  invoice.sale_date = "2025-09-20";
  invoice.issued_at = "2025-09-20T12:00:00+00:00";
  // The angle brackets in the name have to come out escaped in the XML.
  invoice.items = {line(1, "Kubek <ceramiczny>", -1, 10.0, "23", 23)};
  add_up(invoice);
  return invoice;
}

struct GoldenCase {
  const char* name;
  // A function, so that each invoice is built only when its case runs and under that case's trace.
  std::function<SalesInvoice()> invoice;
  std::function<std::optional<SalesInvoice>()> corrected;
};

std::optional<SalesInvoice> none() { return std::nullopt; }

TEST(Fa3DocumentTest, GoldenDocumentsValidateAndAddUp) {
  // Without a loaded schema the checks below would say nothing about the documents, so the test
  // ends here.
  ASSERT_TRUE(fa3_schema_ready());
  SalesInvoice original = plain_invoice();
  // Only the original has a KSeF number. correction_of clears it, so the second correction covers
  // a corrected invoice without one.
  original.ksef_number = "5260250274-20250915-0100A0B1C2D3-E4";
  SalesInvoice first_correction = correction_of(original, "KOR-FV/2025/09/0001");
  const GoldenCase cases[] = {
      {"plain_vat", plain_invoice, none},
      {"zero_rated_and_exempt", zero_and_exempt, none},
      {"reverse_charge", reverse_charge, none},
      {"margin", margin, none},
      {"eur_with_rate", euro, none},
      {"correction", [&] { return first_correction; }, [&] { return std::optional(original); }},
      {"correction_of_correction",
       [&] {
         // Corrects the correction and not the original, so its corrected invoice is
         // first_correction, matching what the third member of this case returns.
         SalesInvoice second = correction_of(first_correction, "KOR-FV/2025/09/0002");
         second.correction_reason = "Zwrot drugiego kubka";
         second.issued_at = "2025-09-22T07:15:00+00:00";
         second.items = {line(1, "Kubek <ceramiczny>", -1, 10.0, "23", 23)};
         add_up(second);
         return second;
       },
       [&] { return std::optional(first_correction); }},
  };
  // Setting the variable, to any value, rewrites the golden files from the current output.
  const bool update = std::getenv("KX_UPDATE_GOLDEN") != nullptr;
  for (const auto& golden : cases) {
    SCOPED_TRACE(golden.name);
    SalesInvoice invoice = golden.invoice();
    auto corrected = golden.corrected();
    // The builder wants a pointer, null when nothing is corrected; the local optional keeps the
    // invoice alive during the call.
    auto document = fa3_build_document(invoice, corrected ? &*corrected : nullptr);
    ASSERT_TRUE(document) << document.error().detail;
    const std::string path = golden_path(golden.name);
    if (update) {
      // The temporary stream is closed at the end of this statement, so the file is complete when
      // it is read back below. In an update run the comparison therefore holds by itself, and the
      // two schema checks are what still judges the new document.
      std::ofstream(path, std::ios::binary) << document->xml;
    }
    EXPECT_EQ(document->xml, read_file(path));
    EXPECT_TRUE(fa3_schema_issues(document->xml).empty());
    std::string output;
    // xmllint reads the golden file from disk and not the text just built; the comparison above
    // ties the two together.
    EXPECT_TRUE(xmllint_accepts(path, output)) << output;
    auto digest = sha256(std::string_view(document->xml));
    ASSERT_TRUE(digest);
    EXPECT_EQ(document->hash, base64_encode(std::span<const std::uint8_t>(digest->data(), digest->size())));
    // A SHA-256 digest has 32 bytes, and base64 turns each started group of 3 into 4 characters:
    // 11 x 4 = 44.
    EXPECT_EQ(document->hash.size(), 44u);
    // The gross total the document states is the stored one.
    const std::string p15 = "<P_15>" + fa3_amount_text(money_to_minor_units(invoice.gross_total)) + "</P_15>";
    EXPECT_NE(document->xml.find(p15), std::string::npos) << p15;
  }
}

// One change to the plain invoice, and what the refusal must name.
struct Refusal {
  const char* what;
  std::function<void(SalesInvoice&)> change;
  // Tells which stage refused: schema for the form of a value, totals for sums that disagree,
  // invalid for rules checked beyond the schema, advanced for the extras, created_at for the time.
  std::string_view event;
  const char* detail;            // a part of the logged detail
  std::string_view notice = {};  // the code the seller is told, when given
};

// Each case changes one thing in an otherwise valid invoice, so the refusal can be traced to it.
// The NIP 0000000000 passes the check digit, its weighted sum being 0, and fails only on the
// schema's pattern. A reverse charge set without a new sum leaves 57.26 stored against 48.99 in
// the document.
TEST(Fa3DocumentTest, RefusesWhatTheSchemaOrTheTotalsWouldNotCarry) {
  const Refusal cases[] = {
      {"rate with a percent sign", [](SalesInvoice& i) { i.items[0].tax_rate = "23%"; }, "invoice.fa3.schema",
       "line 1 taxRate (Faktura/Fa/FaWiersz[1]/P_12)", "err_invoice_fa3_line_tax_rate"},
      {"rate outside the table", [](SalesInvoice& i) { i.items[1].tax_rate = "15"; }, "invoice.fa3.schema",
       "line 2 taxRate"},
      {"seller e-mail without @", [](SalesInvoice& i) { i.seller_email = "sklep.example.pl"; }, "invoice.fa3.schema",
       "sellerEmail"},
      {"buyer e-mail without @", [](SalesInvoice& i) { i.buyer_email = "kowalski"; }, "invoice.fa3.schema",
       "buyerEmail (Faktura/Podmiot2/DaneKontaktowe/Email)", "err_invoice_fa3_buyer_email"},
      {"seller NIP with a valid check digit outside the pattern",
       [](SalesInvoice& i) { i.seller_tax_id = "0000000000"; }, "invoice.fa3.schema",
       "sellerTaxId (Faktura/Podmiot1/DaneIdentyfikacyjne/NIP)", "err_invoice_fa3_seller_tax_id"},
      {"sku over 50 characters", [](SalesInvoice& i) { i.items[0].sku = std::string(51, 'X'); }, "invoice.fa3.schema",
       "line 1 sku", "err_invoice_fa3_line_codes"},
      {"bank account of 9 characters", [](SalesInvoice& i) { i.bank_account = "12345 6789"; }, "invoice.fa3.schema",
       "bankAccount", "err_invoice_fa3_bank_account"},
      {"bank account of 35 characters", [](SalesInvoice& i) { i.bank_account = std::string(35, '1'); },
       "invoice.fa3.schema", "bankAccount"},
      {"quantity with 7 decimals", [](SalesInvoice& i) { i.items[1].quantity = 1.0000001; }, "invoice.fa3.schema",
       "line 2 quantity", "err_invoice_fa3_line_quantity"},
      {"exchange rate with 7 decimals",
       [](SalesInvoice& i) {
         i.currency = "EUR";
         i.currency_rate = 4.1234567;
       },
       "invoice.fa3.schema", "line 1 currencyRate"},
      {"country in lower case", [](SalesInvoice& i) { i.buyer_country = "pl"; }, "invoice.fa3.schema", "buyer",
       "err_invoice_fa3_buyer_country"},
      {"reverse charge over lines that carry VAT", [](SalesInvoice& i) { i.reverse_charge = true; },
       "invoice.fa3.totals", "P_15 (grossTotal) 48.99 differs from the invoice's stored 57.26"},
      {"stored net total off by a grosz",
       [](SalesInvoice& i) {
         // Moves one grosz from the tax to the net total. The gross total stays the same, so only
         // a separate comparison of the net can notice it.
         i.net_total += 0.01;
         i.tax_total -= 0.01;
       },
       "invoice.fa3.totals", "net total of P_13 (netTotal)"},
      {"seller NIP with a wrong check digit", [](SalesInvoice& i) { i.seller_tax_id = "5260250275"; },
       "invoice.fa3.invalid", "seller NIP has an invalid checksum", "err_invoice_seller_nip_checksum"},
      {"seller NIP of nine digits", [](SalesInvoice& i) { i.seller_tax_id = "526025027"; }, "invoice.fa3.invalid",
       "seller NIP has an invalid checksum"},
      {"no number", [](SalesInvoice& i) { i.invoice_number = " "; }, "invoice.fa3.invalid",
       "FA(3) requires invoice number"},
      {"correction without the original", [](SalesInvoice& i) { i.invoice_kind = Fa3InvoiceKind::Kor; },
       "invoice.fa3.invalid", "correction requires the original invoice"},
      {"unknown extras key", [](SalesInvoice& i) { i.fa3_payload_json = R"({"note":1})"; }, "invoice.fa3.advanced",
       "unknown field `note`"},
      {"creation time not RFC 3339", [](SalesInvoice& i) { i.issued_at = "2025-09-15 noon"; }, "invoice.fa3.created_at",
       ""},
      {"creation time before the schema's first day", [](SalesInvoice& i) { i.issued_at = "2025-08-31T23:59:59Z"; },
       "invoice.fa3.schema", "createdAt", "err_invoice_fa3_refused"},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.what);
    // A fresh invoice for each case, so that no change leaks into the next.
    SalesInvoice invoice = plain_invoice();
    refusal.change(invoice);
    auto document = fa3_build_document(invoice, nullptr);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().key, AppErrorKey::Invoice);
    EXPECT_EQ(document.error().event, refusal.event);
    // An empty detail is found in every text, so the case of the unreadable creation time checks
    // only key and event.
    EXPECT_NE(document.error().detail.find(refusal.detail), std::string::npos) << document.error().detail;
    if (!refusal.notice.empty()) {
      EXPECT_EQ(document.error().display(), "i18n:" + std::string(refusal.notice));
    }
  }
}

TEST(Fa3DocumentTest, EachFieldTheSellerFillsInHasItsCode) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"buyerEmail", "err_invoice_fa3_buyer_email"},
      {"sellerPostCode/City", "err_invoice_fa3_seller_address"},
      {"line 12 name", "err_invoice_fa3_line_name"},
      {"line 3 discount", "err_invoice_fa3_line_price"},
      {"line 3", "err_invoice_fa3_refused"},
      {"additional description 2 key", "err_invoice_fa3_additional_description"},
      {"corrected invoice ksefNumber", "err_invoice_fa3_correction"},
      {"Faktura/Fa/Adnotacje/P_16", "err_invoice_fa3_refused"},
      {"", "err_invoice_fa3_refused"},
  };
  for (const auto& [field, notice] : cases) EXPECT_EQ(fa3_field_notice(field), notice) << field;
}

TEST(Fa3DocumentTest, SaveCheckStandsInForWhatOnlyIssuingSupplies) {
  // Fixed, so the result does not depend on the day the test runs, and later than the end of
  // August 2025, which the builder refuses as a creation time.
  const WallTime now = std::chrono::sys_days{std::chrono::year{2025} / 10 / 1};
  SalesInvoice draft = plain_invoice();
  draft.status = InvoiceStatus::Draft;
  // The number, seller NIP and times removed here are what a draft may lack; the builder refuses a
  // missing number when it makes the real document.
  draft.invoice_number = std::nullopt;
  draft.seller_tax_id = std::nullopt;
  draft.issued_at = std::nullopt;
  draft.created_at = "";
  EXPECT_TRUE(fa3_check_invoice_for_save(draft, nullptr, now));
  // A correction draft whose original the caller does not hand over.
  SalesInvoice correction = correction_of(plain_invoice(), "");
  correction.invoice_number = std::nullopt;
  // The builder refuses a correction without its original, as the cases above show; the save check
  // has to let it pass.
  EXPECT_TRUE(fa3_check_invoice_for_save(correction, nullptr, now));
  // The seller NIP's check digit waits for issuing; its shape does not.
  draft.seller_tax_id = "5260250275";
  // The weighted sum of the first nine digits is 169, which leaves 4 when divided by 11. The last
  // digit 5 is therefore wrong, yet the save check accepts it.
  EXPECT_TRUE(fa3_check_invoice_for_save(draft, nullptr, now));
  // The opposite case: the check digit is right and the shape is not, so saving is refused under
  // the schema event.
  draft.seller_tax_id = "0000000000";
  auto refused = fa3_check_invoice_for_save(draft, nullptr, now);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "invoice.fa3.schema");
  // Taken out again so that the refusal below can only be about the tax rate.
  draft.seller_tax_id = std::nullopt;
  draft.items[0].tax_rate = "23%";
  refused = fa3_check_invoice_for_save(draft, nullptr, now);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().detail.find("line 1 taxRate"), std::string::npos) << refused.error().detail;
}

// The country and the shape of the number choose the element. A Polish number with a valid form
// gives NIP with its hyphens removed, while 12345 falls back to KodUE PL. EU numbers lose their
// prefix, other countries use KodKraju with NrID, and a missing number or the word brak gives
// BrakID. Greece is written EL in the identifier and GR in the address, whichever code the invoice
// holds.
TEST(Fa3DocumentTest, BuyerIdentifierAndCountryCodes) {
  struct Case {
    const char* country;
    std::optional<std::string> tax_id;
    const char* identifier;  // the identifier elements as written
    const char* address_country;
  };
  const Case cases[] = {
      {"PL", "774-000-14-54", "<NIP>7740001454</NIP>", "PL"},
      {"DE", "DE123456789", "<KodUE>DE</KodUE><NrVatUE>123456789</NrVatUE>", "DE"},
      {"GR", "EL094259216", "<KodUE>EL</KodUE><NrVatUE>094259216</NrVatUE>", "GR"},
      {"EL", "094259216", "<KodUE>EL</KodUE><NrVatUE>094259216</NrVatUE>", "GR"},
      {"PL", "12345", "<KodUE>PL</KodUE><NrVatUE>12345</NrVatUE>", "PL"},
      {"US", "US-98-7654321", "<KodKraju>US</KodKraju><NrID>987654321</NrID>", "US"},
      {"US", std::nullopt, "<BrakID>1</BrakID>", "US"},
      {"DE", "brak", "<BrakID>1</BrakID>", "DE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " " + c.tax_id.value_or("-"));
    SalesInvoice invoice = plain_invoice();
    invoice.buyer_country = c.country;
    invoice.buyer_tax_id = c.tax_id;
    auto document = fa3_build_document(invoice, nullptr);
    ASSERT_TRUE(document) << document.error().detail;
    const std::string& xml = document->xml;
    // Cut from the buyer on, because the seller's block before it has an identifier and an address
    // too. If Podmiot2 were missing, substr would throw and the test would fail.
    auto buyer = xml.substr(xml.find("<Podmiot2>"));
    EXPECT_TRUE(buyer.starts_with(std::string("<Podmiot2><DaneIdentyfikacyjne>") + c.identifier)) << buyer;
    EXPECT_NE(buyer.find(std::string("<Adres><KodKraju>") + c.address_country + "</KodKraju>"), std::string::npos);
  }
}

// Kinds and options beyond the golden documents: each validates and carries
// the elements it asks for.
TEST(Fa3DocumentTest, TreatmentsAndOptionsValidate) {
  struct Case {
    const char* what;
    std::function<void(SalesInvoice&)> change;
    // Pieces of the written XML. Many span neighbouring elements, so they pin the order as well as
    // the values.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"OSS",
       [](SalesInvoice& i) {
         i.tax_treatment = TaxTreatment::Oss;
         i.buyer_country = "DE";
         i.buyer_tax_id = std::nullopt;
         // 2 x 10.00 at the German 19 percent gives 20.00 net, 3.80 VAT and 23.80 gross. The rate
         // is expected in P_12_XII.
         i.items = {line(1, "Kubek", 2, 10, "19", 19)};
         add_up(i);
       },
       {"<P_13_5>20.00</P_13_5><P_14_5>3.80</P_14_5><P_15>23.80</P_15>", "<P_12_XII>19</P_12_XII>",
        "<BrakID>1</BrakID>"}},
      {"exempt",
       [](SalesInvoice& i) {
         i.tax_treatment = TaxTreatment::Exempt;
         // The whole 500.00 lands in P_13_7, and the document also has to state a reason for the
         // exemption in P_19C.
         i.items = {line(1, "Szkolenie", 1, 500, "zw", 0)};
         add_up(i);
       },
       {"<Zwolnienie><P_19>1</P_19><P_19C>zwolnienie z VAT</P_19C></Zwolnienie>", "<P_13_7>500.00</P_13_7>"}},
      {"export",
       [](SalesInvoice& i) {
         i.tax_treatment = TaxTreatment::Export;
         // The plain invoice's Polish tax number stays. With the country US it must be written as
         // KodKraju and NrID and no longer as NIP.
         i.buyer_country = "US";
         i.items = {line(1, "Kubek", 1, 10, "0", 0)};
         add_up(i);
       },
       {"<P_13_6_3>10.00</P_13_6_3>", "<KodKraju>US</KodKraju><NrID>7740001454</NrID>"}},
      {"split payment, paid, a period, descriptions and a footer, another payment form",
       [](SalesInvoice& i) {
         i.split_payment = true;
         i.payment_state = "PAID";
         i.payment_date = "2025-09-16";
         i.period_from = "2025-09-01";
         i.period_to = "2025-09-14";
         // BLIK has no code of its own in the document: it is written as another form of payment,
         // with the name as its description.
         i.payment_method = "BLIK";
         i.bank_account = std::nullopt;
         // The spaces around the key and the footer text must be gone in the output.
         i.fa3_payload_json =
             R"({"additionalDescriptions":[{"key":" Zamówienie ","value":"A-17"}],"footer":" Dziękujemy "})";
       },
       {"<P_18A>1</P_18A>", "<P_12_Zal_15>1</P_12_Zal_15>",
        "<OkresFa><P_6_Od>2025-09-01</P_6_Od><P_6_Do>2025-09-14</P_6_Do></OkresFa>",
        "<Platnosc><Zaplacono>1</Zaplacono><DataZaplaty>2025-09-16</DataZaplaty><TerminPlatnosci>",
        "<PlatnoscInna>1</PlatnoscInna><OpisPlatnosci>BLIK</OpisPlatnosci></Platnosc>",
        "<DodatkowyOpis><Klucz>Zamówienie</Klucz><Wartosc>A-17</Wartosc></DodatkowyOpis><FaWiersz>",
        "<Stopka><Informacje><StopkaFaktury>Dziękujemy</StopkaFaktury></Informacje></Stopka></Faktura>"}},
      {"no payment data at all",
       [](SalesInvoice& i) {
         i.due_date = std::nullopt;
         i.bank_account = std::nullopt;
         // A blank method counts as none. With due date and account gone too, the payment block is
         // left out and the last line item is followed directly by the end of Fa.
         i.payment_method = " ";
       },
       {"</FaWiersz></Fa>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SalesInvoice invoice = plain_invoice();
    c.change(invoice);
    auto document = fa3_build_document(invoice, nullptr);
    ASSERT_TRUE(document) << document.error().detail;
    for (const auto& part : c.expected) EXPECT_NE(document->xml.find(part), std::string::npos) << part;
  }
}

TEST(Fa3DocumentTest, ExtrasLimits) {
  auto with_extras = [](std::string json) {
    SalesInvoice invoice = plain_invoice();
    invoice.fa3_payload_json = std::move(json);
    return fa3_build_document(invoice, nullptr);
  };
  // Builds the extras JSON with count entries whose keys are key_length letters long, so the
  // number and the length can be tried apart.
  auto descriptions = [](int count, std::size_t key_length) {
    std::string json = R"({"additionalDescriptions":[)";
    for (int i = 0; i < count; ++i)
      json += (i ? "," : "") + std::string(R"({"key":")") + std::string(key_length, 'k') + R"(","value":"v"})";
    return json + "]}";
  };
  // Both limits at once: 100 descriptions are accepted, and so are keys of 256 characters. The
  // next two lines go one past each limit, keeping the other value small so that the error names
  // the right rule.
  EXPECT_TRUE(with_extras(descriptions(100, 256)));
  EXPECT_EQ(with_extras(descriptions(101, 1)).error().detail, "too many additional FA(3) descriptions");
  EXPECT_EQ(with_extras(descriptions(1, 257)).error().detail, "invalid additional FA(3) description");
  auto footer = [](std::size_t length) { return R"({"footer":")" + std::string(length, 'f') + R"("})"; };
  // 3500 characters is the longest footer accepted; 3501 is refused below.
  auto longest = with_extras(footer(3500));
  ASSERT_TRUE(longest) << longest.error().detail;
  EXPECT_NE(longest->xml.find("<Stopka><Informacje><StopkaFaktury>fff"), std::string::npos);
  EXPECT_EQ(with_extras(footer(3501)).error().detail, "FA(3) footer is too long");
  // Spaces alone are not an error: the footer counts as absent and no Stopka is written.
  auto blank = with_extras(R"({"footer":"   "})");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->xml.find("<Stopka>"), std::string::npos);
}

TEST(Fa3TextTest, AmountsDecimalsAndEscapes) {
  // Amounts are in hundredths. -5 has a whole part of 0, so its minus sign must be written on its
  // own account. INT64_MIN has no positive counterpart in 64 bits, so plain negation would
  // overflow.
  const std::pair<std::int64_t, const char*> amounts[] = {
      {12345, "123.45"}, {-5, "-0.05"}, {0, "0.00"}, {-100, "-1.00"}, {INT64_MIN, "-92233720368547758.08"}};
  for (const auto& [minor, text] : amounts) EXPECT_EQ(fa3_amount_text(minor), text);
  // Up to eight decimals are kept and trailing zeros dropped: 3.0 gives 3, and 19.999999999, with
  // nine, rounds up to 20.
  const std::pair<double, const char*> decimals[] = {
      {2.5, "2.5"},     {3.0, "3"},           {0.0, "0"},    {1.23456789, "1.23456789"},
      {0.125, "0.125"}, {19.999999999, "20"}, {-4.3, "-4.3"}};
  for (const auto& [value, text] : decimals) EXPECT_EQ(fa3_decimal_text(value), text);
  std::string out;
  // The NUL is appended as a character because inside the literal it would end the text. NUL, form
  // feed, DEL and the control character U+0085 are dropped; tab, newline and the no-break space
  // U+00A0 stay.
  xml_escape_into(out, std::string("a&b<c>d\"e'f\tg\nh\fi") + '\0' + "j\x7F" + "k\xC2\x85l\xC2\xA0m");
  EXPECT_EQ(out,
            "a&amp;b&lt;c&gt;d&quot;e&apos;f\tg\nhij"
            "k"
            "l\xC2\xA0m");
}

// The same written rate maps to different codes depending on the invoice, so the steps change one
// invoice in turn and the order matters.
TEST(Fa3BodyTest, RateCodes) {
  SalesInvoice invoice = plain_invoice();
  EXPECT_EQ(fa3_rate_key(invoice, " zw "), "zw");
  EXPECT_EQ(fa3_rate_key(invoice, "np"), "np I");
  EXPECT_EQ(fa3_rate_key(invoice, "0"), "0 KR");
  // An unknown rate passes through unchanged, which lets the schema check refuse it and name the
  // line.
  EXPECT_EQ(fa3_rate_key(invoice, "23%"), "23%");
  invoice.np_tax_kind = "II";
  EXPECT_EQ(fa3_rate_key(invoice, "NP"), "np II");
  // Cleared so that the treatment alone decides: an EU business buyer turns np into np II and 0
  // into 0 WDT.
  invoice.np_tax_kind = std::nullopt;
  invoice.tax_treatment = TaxTreatment::EuB2b;
  EXPECT_EQ(fa3_rate_key(invoice, "np"), "np II");
  EXPECT_EQ(fa3_rate_key(invoice, "0"), "0 WDT");
  invoice.tax_treatment = TaxTreatment::Export;
  EXPECT_EQ(fa3_rate_key(invoice, "0"), "0 EX");
  // Reverse charge comes before both the rate and the treatment: 23 becomes oo although Export is
  // still set.
  invoice.reverse_charge = true;
  EXPECT_EQ(fa3_rate_key(invoice, "23"), "oo");
}

}  // namespace
}  // namespace kx::invoices
