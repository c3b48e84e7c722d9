// domain/invoices/fa3_document.cpp
#include "domain/invoices/fa3_document.h"

#include <ctime>
#include <vector>

#include "domain/invoices/fa3_body.h"
#include "domain/invoices/fa3_extras.h"
#include "domain/invoices/fa3_schema.h"
#include "domain/invoices/fa3_text.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/json/datetime.h"
#include "support/json/json.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::invoices {
namespace {

// EU VAT prefixes (KodUE) the buyer's country may carry.
constexpr std::string_view kEuCountries[] = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "EL", "ES",
                                             "FI", "FR", "GR", "HR", "HU", "IE", "IT", "LT", "LU", "LV",
                                             "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK", "XI"};

// Greece is "EL" among the EU VAT prefixes and "GR" among the country codes;
// either spelling stored gives each list its own.
std::string_view eu_vat_prefix(std::string_view country) { return country == "GR" ? "EL" : country; }
// Other codes pass through unchanged. The result views either the argument or a literal, so the
// argument has to outlive it.
std::string_view address_country(std::string_view country) { return country == "EL" ? "GR" : country; }

// Counts code points, because the limits in read_advanced are in characters: "zł" is 3 bytes but 2
// characters. A byte that starts no valid sequence counts as one and moves the position by one, so
// the loop ends on broken text too.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    int length = utf8_sequence(text, at);
    at += length > 0 ? static_cast<std::size_t>(length) : 1;
    ++count;
  }
  return count;
}

// The separate street wins for AdresL1, and the one-piece address is used only when the street is
// missing or blank. AdresL2 joins post code and city with one blank, as in "00-001 Warszawa"; with
// only one of them there is no stray blank, and with neither the element is left out.
void write_address(std::string& out, std::string_view country, const std::optional<std::string>& street,
                   const std::optional<std::string>& post_code, const std::optional<std::string>& city,
                   std::string_view address) {
  xml_open(out, "Adres");
  xml_write_element(out, "KodKraju", address_country(country));
  std::string_view street_text = street ? utf8_trim(*street) : std::string_view{};
  xml_write_element(out, "AdresL1", street_text.empty() ? address : street_text);
  std::string line2;
  std::string_view post = post_code ? utf8_trim(*post_code) : std::string_view{};
  std::string_view town = city ? utf8_trim(*city) : std::string_view{};
  line2 += post;
  if (!town.empty()) {
    if (!line2.empty()) line2 += ' ';
    line2 += town;
  }
  if (!line2.empty()) xml_write_element(out, "AdresL2", line2);
  xml_close(out, "Adres");
}

void write_contact(std::string& out, const std::optional<std::string>& email, const std::optional<std::string>& phone) {
  // Tested before opening the parent element, so that a party without contact data does not leave
  // an empty DaneKontaktowe.
  bool any = (email && !fa3_blank(*email)) || (phone && !fa3_blank(*phone));
  if (!any) return;
  xml_open(out, "DaneKontaktowe");
  xml_write_optional_element(out, "Email", email);
  xml_write_optional_element(out, "Telefon", phone);
  xml_close(out, "DaneKontaktowe");
}

// Writes exactly one form of identification, each branch returning once it has written its own:
// BrakID without any digits, NIP for Poland, the EU prefix with a number, and otherwise country
// and number.
void write_buyer_identifier(std::string& out, const SalesInvoice& invoice) {
  std::string digits;
  if (invoice.buyer_tax_id) string_push_ascii_digits(*invoice.buyer_tax_id, digits);
  if (digits.empty()) {
    xml_write_element(out, "BrakID", "1");
    return;
  }
  const std::string& country = invoice.buyer_country;
  if (country.size() == 2) {
    // Only a Polish number of 10 digits counts as a NIP; its checksum is not tested here. Another
    // length goes on to the EU list, which also contains PL.
    if (country == "PL" && digits.size() == 10) {
      xml_write_element(out, "NIP", digits);
      return;
    }
    for (std::string_view eu : kEuCountries) {
      if (country != eu) continue;
      xml_write_element(out, "KodUE", eu_vat_prefix(country));
      xml_write_element(out, "NrVatUE", digits);
      return;
    }
  }
  xml_write_element(out, "KodKraju", address_country(country));
  xml_write_element(out, "NrID", digits);
}

// "YYYY-MM-DDThh:mm:ssZ".
std::string creation_time_text(json::DateTime time) {
  // Floored to whole seconds first, because the standard leaves it to the library whether
  // to_time_t rounds or truncates. The text must not depend on that choice.
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// Separates the two uses of build: the defaults are for the real document, and
// fa3_check_invoice_for_save changes both fields so that an unfinished draft can be tried out.
struct BuildOptions {
  bool check_seller_nip = true;
  std::optional<json::DateTime> created_at;  // set: used instead of the invoice's times
};

// Parses the invoice's extra FA(3) JSON and enforces the limits before any XML is written.
// Unreadable JSON has its own event, "invoice.fa3.advanced", while broken limits share
// "invoice.fa3.invalid".
Result<AdvancedFa3Data> read_advanced(const SalesInvoice& invoice) {
  auto advanced = json::from_text<AdvancedFa3Data>(invoice.fa3_payload_json);
  if (!advanced) return fail(AppError::invoice("invoice.fa3.advanced", std::string(advanced.error())));
  AdvancedFa3Data data = std::move(*advanced);
  if (data.additional_descriptions.size() > 100)
    return fail(AppError::invoice("invoice.fa3.invalid", "too many additional FA(3) descriptions"));
  for (const auto& description : data.additional_descriptions) {
    // Key and value must both have content, at most 256 characters each. The length is taken with
    // outer blanks included, although fa3_write_body writes the trimmed text.
    if (fa3_blank(description.key) || fa3_blank(description.value) || character_count(description.key) > 256 ||
        character_count(description.value) > 256)
      return fail(AppError::invoice("invoice.fa3.invalid", "invalid additional FA(3) description"));
  }
  if (data.footer && character_count(*data.footer) > 3500)
    return fail(AppError::invoice("invoice.fa3.invalid", "FA(3) footer is too long"));
  return data;
}

Status check_schema(const std::string& document) {
  auto issues = fa3_schema_issues(document, 1);
  if (issues.empty()) return {};
  const Fa3SchemaIssue& issue = issues.front();
  std::string detail;
  std::string field;
  // An issue without a path concerns no single field. `field` stays empty, and the notice is then
  // the general refusal.
  if (issue.path.empty()) {
    detail = "FA(3) document refused: " + issue.message;
  } else {
    field = fa3_invoice_field(issue.path);
    detail = "FA(3) schema refuses " + field + " (" + issue.path + "): " + issue.message;
  }
  AppError error = AppError::invoice("invoice.fa3.schema", std::move(detail));
  error.notice = std::string(fa3_field_notice(field));
  return fail(std::move(error));
}

// Compares the totals written from the lines with those stored on the invoice, exactly and in
// minor units, so a difference of 0.01 is refused. Gross goes first and is the one reported when
// several differ.
Status check_totals(const SalesInvoice& invoice, const Fa3BodyTotals& totals) {
  auto differs = [](std::string_view what, std::int64_t stored, std::int64_t written) {
    return AppError::invoice("invoice.fa3.totals", "FA(3) " + std::string(what) + " " + fa3_amount_text(written) +
                                                       " differs from the invoice's stored " + fa3_amount_text(stored));
  };
  const std::int64_t gross = money_to_minor_units(invoice.gross_total);
  if (gross != totals.gross) return fail(differs("P_15 (grossTotal)", gross, totals.gross));
  // A margin document carries the whole gross value as its net and no VAT, so the stored net and
  // VAT totals have nothing to be compared with.
  if (totals.margin) return {};
  const std::int64_t net = money_to_minor_units(invoice.net_total);
  if (net != totals.net) return fail(differs("net total of P_13 (netTotal)", net, totals.net));
  const std::int64_t vat = money_to_minor_units(invoice.tax_total);
  if (vat != totals.vat) return fail(differs("VAT total of P_14 (taxTotal)", vat, totals.vat));
  return {};
}

// Produces the XML and its hash in one pass: input checks first, then the text from Naglowek to
// Stopka, then the schema and totals checks, and the hash last. Any failure returns before the
// document does, so a caller never receives partly written XML.
Result<Fa3Document> build(const SalesInvoice& invoice, const SalesInvoice* corrected, const BuildOptions& options) {
  // Fetched only for its failure: a missing number is reported before anything else.
  // fa3_write_body reads the number again when it writes P_2.
  std::string number = TRY(fa3_require_text(invoice.invoice_number, "invoice number"));
  (void)number;
  std::string seller_nip;
  if (options.check_seller_nip) {
    std::string seller = TRY(fa3_require_text(invoice.seller_tax_id, "seller NIP"));
    // Separators and letters are dropped before the checksum, so "526-025-02-74" is checked and
    // written as "5260250274".
    string_push_ascii_digits(seller, seller_nip);
    if (!fa3_nip_checksum_valid(seller_nip)) {
      AppError error = AppError::invoice("invoice.fa3.invalid", "seller NIP has an invalid checksum");
      error.notice = "err_invoice_seller_nip_checksum";
      return fail(std::move(error));
    }
  } else if (invoice.seller_tax_id) {
    // Without the check the digits are taken as they are, and a wrong checksum passes this point.
    // The schema check below still sees the element.
    string_push_ascii_digits(*invoice.seller_tax_id, seller_nip);
  }
  const bool correction = invoice.invoice_kind == Fa3InvoiceKind::Kor ||
                          invoice.invoice_kind == Fa3InvoiceKind::KorZal ||
                          invoice.invoice_kind == Fa3InvoiceKind::KorRoz;
  // fa3_write_body leaves out the block about the corrected invoice when the pointer is null, so a
  // correction without its original has to stop here.
  if (correction && !corrected)
    return fail(AppError::invoice("invoice.fa3.invalid", "correction requires the original invoice"));
  AdvancedFa3Data advanced = TRY(read_advanced(invoice));

  json::DateTime created{};
  if (options.created_at) {
    created = *options.created_at;
  } else {
    // The issue time wins over the creation time. An explicit options.created_at skips the
    // parsing, so the stored texts may then be empty or unreadable.
    const std::string& created_text = invoice.issued_at ? *invoice.issued_at : invoice.created_at;
    if (const char* failure = json::parse_rfc3339(created_text, created))
      return fail(invoice_date_error("invoice.fa3.created_at", failure));
  }

  Fa3Document document;
  // A reference into the document, so everything appended below is already in the result that is
  // returned.
  std::string& out = document.xml;
  // Only an estimate to avoid repeated growth: 10 lines reserve 15192 bytes. A longer text still
  // fits, as the string grows by itself.
  out.reserve(invoice.items.size() * 700 + 8192);
  out += R"(<?xml version="1.0" encoding="UTF-8"?>)";
  out += "<Faktura xmlns=\"";
  out += kFa3Namespace;
  out += "\">";
  xml_open(out, "Naglowek");
  out += R"xml(<KodFormularza kodSystemowy="FA (3)" wersjaSchemy="1-0E">FA</KodFormularza>)xml";
  xml_write_element(out, "WariantFormularza", "3");
  xml_write_element(out, "DataWytworzeniaFa", creation_time_text(created));
  xml_write_element(out, "SystemInfo", "Dorvantel");
  xml_close(out, "Naglowek");

  xml_open(out, "Podmiot1");
  xml_open(out, "DaneIdentyfikacyjne");
  xml_write_element(out, "NIP", seller_nip);
  xml_write_element(out, "Nazwa", invoice.seller_name);
  xml_close(out, "DaneIdentyfikacyjne");
  write_address(out, invoice.seller_country, invoice.seller_street, invoice.seller_post_code, invoice.seller_city,
                invoice.seller_address);
  write_contact(out, invoice.seller_email, invoice.seller_phone);
  xml_close(out, "Podmiot1");

  xml_open(out, "Podmiot2");
  xml_open(out, "DaneIdentyfikacyjne");
  write_buyer_identifier(out, invoice);
  xml_write_element(out, "Nazwa", invoice.buyer_name);
  xml_close(out, "DaneIdentyfikacyjne");
  // The buyer's Adres depends on the one-piece address alone; street, post code and city do not
  // bring it out by themselves. The seller's address is written without such a condition.
  if (!fa3_blank(invoice.buyer_address))
    write_address(out, invoice.buyer_country, invoice.buyer_street, invoice.buyer_post_code, invoice.buyer_city,
                  invoice.buyer_address);
  write_contact(out, invoice.buyer_email, invoice.buyer_phone);
  xml_write_element(out, "JST", "2");
  xml_write_element(out, "GV", "2");
  xml_close(out, "Podmiot2");

  Fa3BodyTotals totals = TRY(fa3_write_body(out, invoice, corrected, advanced.additional_descriptions));

  // A footer of blanks is treated as absent, so no empty Stopka appears.
  if (advanced.footer && !fa3_blank(*advanced.footer)) {
    xml_open(out, "Stopka");
    xml_open(out, "Informacje");
    xml_write_element(out, "StopkaFaktury", utf8_trim(*advanced.footer));
    xml_close(out, "Informacje");
    xml_close(out, "Stopka");
  }
  xml_close(out, "Faktura");

  // Runs on the finished text, after the root element is closed. The schema goes before the
  // totals, so a bad field is reported by name even when the sums differ as well.
  TRY_STATUS(check_schema(out));
  TRY_STATUS(check_totals(invoice, totals));

  // The hash covers the exact bytes of document.xml, so nothing may be appended or reformatted
  // after this step. SHA-256 gives 32 bytes, which become 44 base64 characters.
  auto digest = sha256(std::string_view(out));
  if (!digest) return fail(AppError::invoice("invoice.fa3.hash", digest.error().text));
  document.hash = base64_encode(std::span<const std::uint8_t>(digest->data(), digest->size()));
  return document;
}

// A NIP of the right shape and check digit, standing in for a seller NIP a
// draft does not have yet.
constexpr std::string_view kStandInNip = "5260250274";

}  // namespace

AppError invoice_date_error(std::string_view event, std::string_view parser_message) {
  return AppError::invoice(event, std::string(parser_message));
}

// Weighs the first nine digits, sums them and compares the remainder modulo 11 with the tenth. For
// 5260250274 the sum is 30+10+42+0+6+20+0+12+49 = 169, and 169 mod 11 = 4, the last digit. The
// text must be exactly ten digits without separators, so callers strip them first.
bool fa3_nip_checksum_valid(std::string_view digits) {
  if (digits.size() != 10) return false;
  constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  // All ten characters are tested before the sum, since the arithmetic below holds only for '0' to
  // '9'.
  for (std::size_t i = 0; i < 10; ++i)
    if (digits[i] < '0' || digits[i] > '9') return false;
  for (std::size_t i = 0; i < 9; ++i) sum += kWeights[i] * (digits[i] - '0');
  int remainder = sum % 11;
  // A remainder of 10 has no single digit to match, so such a number is invalid whatever its last
  // digit is.
  return remainder != 10 && remainder == digits[9] - '0';
}

Result<Fa3Document> fa3_build_document(const SalesInvoice& invoice, const SalesInvoice* corrected) {
  return build(invoice, corrected, BuildOptions{});
}

// Runs the full build on a copy of the draft and keeps only the outcome, so schema, totals and
// limits are tested at saving time. The caller's draft is not changed, and the XML is thrown away.
Status fa3_check_invoice_for_save(const SalesInvoice& draft, const SalesInvoice* corrected, WallTime now) {
  SalesInvoice preview = draft;
  // A draft may have no number yet, and build would refuse it for that alone. The text goes only
  // into the copy.
  if (!preview.invoice_number || fa3_blank(*preview.invoice_number)) preview.invoice_number = "PREVIEW";
  if (!preview.seller_tax_id || fa3_blank(*preview.seller_tax_id)) preview.seller_tax_id = std::string(kStandInNip);
  // Declared outside the block below because `corrected` may point to it until build has returned.
  SalesInvoice stand_in_original;
  const bool correction = draft.invoice_kind == Fa3InvoiceKind::Kor || draft.invoice_kind == Fa3InvoiceKind::KorZal ||
                          draft.invoice_kind == Fa3InvoiceKind::KorRoz;
  if (correction && !corrected) {
    // The date and number are the two values fa3_write_body needs from a corrected invoice. With
    // no KSeF number set, it writes NrKSeFN.
    stand_in_original.issue_date = draft.issue_date;
    stand_in_original.invoice_number = "PREVIEW";
    corrected = &stand_in_original;
  }
  BuildOptions options;
  options.check_seller_nip = false;
  // With the time given here, build does not parse the draft's own time texts.
  options.created_at = now;
  TRY(build(preview, corrected, options));
  return {};
}

std::string fa3_invoice_field(std::string_view path) {
  // Split into steps, keeping a FaWiersz or DodatkowyOpis position.
  std::vector<std::string_view> steps;
  // The bound includes path.size(), so an empty path or a trailing slash yields an empty last step
  // and `steps` is never empty. A leading slash gives an empty first step, which matches no name.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    steps.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  auto base = [](std::string_view step) { return step.substr(0, step.find('[')); };
  // Takes the text between the brackets: in "FaWiersz[2]" the bracket is at 8 and the size is 11,
  // so 11 - 8 - 2 = 1 character, "2". A step without an index means the first one.
  auto position = [](std::string_view step) -> std::string {
    auto open = step.find('[');
    return open == std::string_view::npos ? "1" : std::string(step.substr(open + 1, step.size() - open - 2));
  };
  auto has = [&](std::string_view name) {
    for (auto step : steps)
      if (base(step) == name) return true;
    return false;
  };
  const std::string_view element = steps.empty() ? std::string_view{} : base(steps.back());
  struct Pair {
    std::string_view element;
    std::string_view field;
  };
  if (has("FaWiersz")) {
    constexpr Pair kLine[] = {{"P_7", "name"},
                              {"Indeks", "sku"},
                              {"GTIN", "ean"},
                              {"PKWiU", "pkwiu"},
                              {"CN", "cn"},
                              {"PKOB", "pkob"},
                              {"P_8A", "unit"},
                              {"P_8B", "quantity"},
                              {"P_9A", "unitNet"},
                              {"P_10", "discount"},
                              {"P_11", "netAmount"},
                              {"P_12", "taxRate"},
                              {"P_12_XII", "taxRate"},
                              {"GTU", "gtu"},
                              {"KursWaluty", "currencyRate"},
                              {"NrWierszaFa", "position"}};
    std::string line;
    for (auto step : steps)
      if (base(step) == "FaWiersz") line = position(step);
    for (const auto& pair : kLine)
      if (pair.element == element) return "line " + line + " " + std::string(pair.field);
    // An issue on the line element itself, or on a child without a table entry, still tells which
    // line it is.
    return "line " + line;
  }
  if (has("DodatkowyOpis")) {
    std::string index;
    for (auto step : steps)
      if (base(step) == "DodatkowyOpis") index = position(step);
    return "additional description " + index + (element == "Klucz" ? " key" : element == "Wartosc" ? " value" : "");
  }
  // Both parties use the same element names, so the container decides the prefix: NIP gives
  // "sellerTaxId" under Podmiot1 and "buyerTaxId" under Podmiot2.
  if (has("Podmiot1") || has("Podmiot2")) {
    const std::string party = has("Podmiot1") ? "seller" : "buyer";
    constexpr Pair kParty[] = {{"NIP", "TaxId"},
                               {"NrVatUE", "TaxId"},
                               {"NrID", "TaxId"},
                               {"KodUE", "Country"},
                               {"Nazwa", "Name"},
                               {"AdresL1", "Street"},
                               {"AdresL2", "PostCode/City"},
                               {"Email", "Email"},
                               {"Telefon", "Phone"}};
    if (element == "KodKraju") return party + "Country";
    for (const auto& pair : kParty)
      if (pair.element == element) return party + std::string(pair.field);
    return std::string(path);
  }
  if (has("Stopka")) return "footer";
  // Elements are compared as whole names, so P_1 does not catch P_15 or P_1M.
  constexpr Pair kInvoice[] = {{"KodWaluty", "currency"},
                               {"P_1", "issueDate"},
                               {"P_1M", "issuePlace"},
                               {"P_2", "invoiceNumber"},
                               {"P_6", "saleDate"},
                               {"P_6_Od", "periodFrom"},
                               {"P_6_Do", "periodTo"},
                               {"P_15", "grossTotal"},
                               {"P_19C", "exemptTaxKind"},
                               {"PrzyczynaKorekty", "correctionReason"},
                               {"TypKorekty", "correctionEffect"},
                               {"DataWystFaKorygowanej", "corrected invoice issueDate"},
                               {"NrFaKorygowanej", "corrected invoice invoiceNumber"},
                               {"NrKSeFFaKorygowanej", "corrected invoice ksefNumber"},
                               {"DataZaplaty", "paymentDate"},
                               {"Termin", "dueDate"},
                               {"OpisPlatnosci", "paymentMethod"},
                               {"NrRB", "bankAccount"},
                               {"SWIFT", "bankSwift"},
                               {"DataWytworzeniaFa", "createdAt"}};
  for (const auto& pair : kInvoice)
    if (pair.element == element) return std::string(pair.field);
  // Amounts by rate come from many lines, so they share one name. This prefix test has to stay
  // behind the exact table.
  if (element.starts_with("P_13") || element.starts_with("P_14")) return "totals";
  return std::string(path);
}

// Maps a name from fa3_invoice_field to a message key. The returned views point to string
// literals, so they stay valid after the call. Names without a row, such as "totals", "grossTotal"
// or an untranslated path, get the fallback.
std::string_view fa3_field_notice(std::string_view field) {
  struct Row {
    std::string_view field;
    std::string_view notice;
  };
  // A line's fields, after "line {n} ".
  static constexpr Row kLine[] = {
      {"name", "err_invoice_fa3_line_name"},         {"unit", "err_invoice_fa3_line_unit"},
      {"quantity", "err_invoice_fa3_line_quantity"}, {"unitNet", "err_invoice_fa3_line_price"},
      {"discount", "err_invoice_fa3_line_price"},    {"netAmount", "err_invoice_fa3_line_price"},
      {"taxRate", "err_invoice_fa3_line_tax_rate"},  {"sku", "err_invoice_fa3_line_codes"},
      {"ean", "err_invoice_fa3_line_codes"},         {"pkwiu", "err_invoice_fa3_line_codes"},
      {"cn", "err_invoice_fa3_line_codes"},          {"pkob", "err_invoice_fa3_line_codes"},
      {"gtu", "err_invoice_fa3_line_codes"},         {"currencyRate", "err_invoice_fa3_line_currency_rate"},
  };
  static constexpr Row kInvoice[] = {
      {"sellerTaxId", "err_invoice_fa3_seller_tax_id"},
      {"sellerName", "err_invoice_fa3_seller_name"},
      {"sellerStreet", "err_invoice_fa3_seller_address"},
      {"sellerPostCode/City", "err_invoice_fa3_seller_address"},
      {"sellerEmail", "err_invoice_fa3_seller_email"},
      {"sellerPhone", "err_invoice_fa3_seller_phone"},
      {"sellerCountry", "err_invoice_fa3_seller_country"},
      {"buyerTaxId", "err_invoice_fa3_buyer_tax_id"},
      {"buyerName", "err_invoice_fa3_buyer_name"},
      {"buyerStreet", "err_invoice_fa3_buyer_address"},
      {"buyerPostCode/City", "err_invoice_fa3_buyer_address"},
      {"buyerEmail", "err_invoice_fa3_buyer_email"},
      {"buyerPhone", "err_invoice_fa3_buyer_phone"},
      {"buyerCountry", "err_invoice_fa3_buyer_country"},
      {"currency", "err_invoice_fa3_currency"},
      {"issueDate", "err_invoice_fa3_dates"},
      {"saleDate", "err_invoice_fa3_dates"},
      {"periodFrom", "err_invoice_fa3_dates"},
      {"periodTo", "err_invoice_fa3_dates"},
      {"paymentDate", "err_invoice_fa3_dates"},
      {"dueDate", "err_invoice_fa3_dates"},
      {"issuePlace", "err_invoice_fa3_issue_place"},
      {"invoiceNumber", "err_invoice_fa3_number"},
      {"paymentMethod", "err_invoice_fa3_payment_method"},
      {"bankAccount", "err_invoice_fa3_bank_account"},
      {"bankSwift", "err_invoice_fa3_bank_swift"},
      {"correctionReason", "err_invoice_fa3_correction"},
      {"correctionEffect", "err_invoice_fa3_correction"},
      {"corrected invoice issueDate", "err_invoice_fa3_correction"},
      {"corrected invoice invoiceNumber", "err_invoice_fa3_correction"},
      {"corrected invoice ksefNumber", "err_invoice_fa3_correction"},
      {"exemptTaxKind", "err_invoice_fa3_exempt_reason"},
      {"footer", "err_invoice_fa3_footer"},
  };
  constexpr std::string_view kFallback = "err_invoice_fa3_refused";
  if (field.starts_with("line ")) {
    const std::size_t blank = field.find(' ', 5);
    if (blank == std::string_view::npos) return kFallback;
    const std::string_view rest = field.substr(blank + 1);
    for (const Row& row : kLine)
      if (row.field == rest) return row.notice;
    return kFallback;
  }
  // Key, value and the description as a whole share one notice, so the index and the suffix are
  // not looked at.
  if (field.starts_with("additional description ")) return "err_invoice_fa3_additional_description";
  for (const Row& row : kInvoice)
    if (row.field == field) return row.notice;
  return kFallback;
}

}  // namespace kx::invoices
