// domain/invoices/fa3_body.cpp
#include "domain/invoices/fa3_body.h"

#include <array>
#include <map>

#include "domain/invoices/fa3_text.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::invoices {
namespace {

// Writes the Fa element from a SalesInvoice and reports the totals it wrote. fa3_write_body
// appends the elements strictly in document order, so moving a block changes the XML and can make
// the schema check refuse it. Line amounts are summed as integer minor units, grouped by the code
// from fa3_rate_key and emitted through a table of RateBucket rows; the margin and OSS cases
// bypass that table. The same rate key is written on each ordinary line, which keeps the lines and
// the totals by rate in agreement.
struct RateBucket {
  std::array<std::string_view, 2> codes;
  std::string_view net;
  std::string_view vat;      // empty: none
  std::string_view vat_pln;  // empty: none
};

// Row order is output order: the totals loop walks this table from top to bottom. Codes must be
// spelled exactly as fa3_rate_key returns them, including case and the inner blank, or the lines
// of that rate are not found. Rows without VAT elements are those whose net alone is reported.
constexpr std::array<RateBucket, 11> kRateBuckets{{
    {{"23", "22"}, "P_13_1", "P_14_1", "P_14_1W"},
    {{"8", "7"}, "P_13_2", "P_14_2", "P_14_2W"},
    {{"5", ""}, "P_13_3", "P_14_3", "P_14_3W"},
    {{"4", "3"}, "P_13_4", "P_14_4", "P_14_4W"},
    {{"0 KR", ""}, "P_13_6_1", "", ""},
    {{"0 WDT", ""}, "P_13_6_2", "", ""},
    {{"0 EX", ""}, "P_13_6_3", "", ""},
    {{"zw", ""}, "P_13_7", "", ""},
    {{"np I", ""}, "P_13_8", "", ""},
    {{"np II", ""}, "P_13_9", "", ""},
    {{"oo", ""}, "P_13_10", "", ""},
}};

// Matching ignores case and outer blanks, so " przelew " gives "6". An unknown method gives an
// empty view, which makes fa3_write_body describe the payment in words instead of by code.
std::string_view payment_form_code(std::string_view method) {
  std::string upper = ascii_upper(utf8_trim(method));
  if (upper == "CASH" || upper == "GOTOWKA") return "1";
  if (upper == "CARD" || upper == "KARTA") return "2";
  if (upper == "VOUCHER") return "3";
  if (upper == "CHECK") return "4";
  if (upper == "CREDIT") return "5";
  if (upper == "BANK_TRANSFER" || upper == "TRANSFER" || upper == "PRZELEW") return "6";
  if (upper == "MOBILE") return "7";
  return {};
}

// Any scheme text other than the three named ones ends in P_PMarzy_3_1, so a new scheme needs its
// own test before the last return.
std::string_view margin_kind_element(std::string_view scheme) {
  std::string upper = ascii_upper(utf8_trim(scheme));
  if (upper == "TRAVEL") return "P_PMarzy_2";
  if (upper == "ART") return "P_PMarzy_3_2";
  if (upper == "COLLECTIBLES") return "P_PMarzy_3_3";
  return "P_PMarzy_3_1";
}

void write_amount(std::string& out, std::string_view tag, std::int64_t minor_units) {
  xml_write_element(out, tag, fa3_amount_text(minor_units));
}

void write_flag(std::string& out, std::string_view tag, bool set) { xml_write_element(out, tag, set ? "1" : "2"); }

}  // namespace

// Reverse charge is tested first and overrides whatever rate the line stores. The other special
// cases depend on the invoice's tax treatment, so one stored rate can give different codes: "0"
// becomes "0 WDT" for EuB2b, "0 EX" for Export and "0 KR" otherwise. An ordinary "23" comes back
// as it is.
std::string fa3_rate_key(const SalesInvoice& invoice, std::string_view rate) {
  if (invoice.reverse_charge) return "oo";
  std::string upper = ascii_upper(utf8_trim(rate));
  if (upper == "ZW") return "zw";
  if (upper == "NP")
    return (invoice.np_tax_kind && *invoice.np_tax_kind == "II") || invoice.tax_treatment == TaxTreatment::EuB2b
               ? "np II"
               : "np I";
  if (upper == "0") {
    if (invoice.tax_treatment == TaxTreatment::EuB2b) return "0 WDT";
    if (invoice.tax_treatment == TaxTreatment::Export) return "0 EX";
    return "0 KR";
  }
  return upper;
}

// One of three branches fills the totals: margin, OSS or by rate. The text is appended to `out` as
// it goes and is not rolled back, so after a failure the caller has to discard the buffer.
// `corrected` may be null, and then the block about the corrected invoice is left out.
Result<Fa3BodyTotals> fa3_write_body(std::string& out, const SalesInvoice& invoice, const SalesInvoice* corrected,
                                     std::span<const AdditionalDescription> descriptions) {
  Fa3BodyTotals totals;
  xml_open(out, "Fa");
  xml_write_element(out, "KodWaluty", invoice.currency);
  xml_write_element(out, "P_1", invoice.issue_date);
  xml_write_optional_element(out, "P_1M", invoice.issue_place);
  xml_write_element(out, "P_2", TRY(fa3_require_text(invoice.invoice_number, "invoice number")));
  // A period needs both ends; with only one set, the sale date is used. A sale date equal to the
  // issue date is not written, since P_1 already states it.
  if (invoice.period_from && invoice.period_to) {
    xml_open(out, "OkresFa");
    xml_write_element(out, "P_6_Od", *invoice.period_from);
    xml_write_element(out, "P_6_Do", *invoice.period_to);
    xml_close(out, "OkresFa");
  } else if (invoice.sale_date != invoice.issue_date) {
    xml_write_element(out, "P_6", invoice.sale_date);
  }

  const bool foreign = invoice.currency != "PLN";
  if (invoice.margin_scheme) {
    // The value of a sale under the margin procedure is what the buyer pays:
    // the VAT inside the margin is not shown, so the element carries the
    // lines' gross amounts and P_15 equals it.
    totals.margin = true;
    for (const auto& item : invoice.items) totals.net += money_to_minor_units(item.gross_amount);
    write_amount(out, "P_13_11", totals.net);
  } else if (invoice.tax_treatment == TaxTreatment::Oss) {
    // OSS lines go into one pair of totals whatever their rates; the rate of each line is still
    // shown in its P_12_XII.
    for (const auto& item : invoice.items) {
      totals.net += money_to_minor_units(item.net_amount);
      totals.vat += money_to_minor_units(item.tax_amount);
    }
    write_amount(out, "P_13_5", totals.net);
    write_amount(out, "P_14_5", totals.vat);
  } else {
    // Sums are net first, VAT second. The transparent comparator lets the string_view codes of the
    // table be looked up without building strings.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>> sums;
    for (const auto& item : invoice.items) {
      auto& sum = sums[fa3_rate_key(invoice, item.tax_rate)];
      sum.first += money_to_minor_units(item.net_amount);
      sum.second += money_to_minor_units(item.tax_amount);
    }
    // Two codes can share a bucket: lines at 23 and 22 with nets of 100.00 and 50.00 give one
    // P_13_1 of 150.00. A key that no bucket lists is neither written nor added to the totals.
    for (const auto& bucket : kRateBuckets) {
      std::int64_t net = 0;
      std::int64_t vat = 0;
      for (std::string_view code : bucket.codes) {
        // An empty code marks an unused slot. A line with a blank rate has the key "", so without
        // this skip its sums would be found by each one-code bucket and counted several times.
        if (code.empty()) continue;
        if (auto found = sums.find(code); found != sums.end()) {
          net += found->second.first;
          vat += found->second.second;
        }
      }
      // Unused rates produce no element. Both sums must be zero, so a bucket with net 0 but some
      // VAT still appears.
      if (net == 0 && vat == 0) continue;
      write_amount(out, bucket.net, net);
      totals.net += net;
      // Only VAT that is really written enters the total, which keeps totals.vat equal to the sum
      // of the P_14 elements.
      if (!bucket.vat.empty()) {
        write_amount(out, bucket.vat, vat);
        totals.vat += vat;
      }
      // The PLN amount is information only and stays out of the totals. VAT of 23.00 at a rate of
      // 4.25 is 2300 minor units, then 23.00 x 4.25 = 97.75. Without a stored rate the element is
      // left out.
      if (!bucket.vat_pln.empty() && foreign && invoice.currency_rate)
        write_amount(out, bucket.vat_pln,
                     money_to_minor_units(static_cast<double>(vat) / 100.0 * *invoice.currency_rate));
    }
  }
  // The gross total is the sum of the totals written above, so the document
  // always adds up; the builder checks it against the stored totals.
  totals.gross = totals.net + totals.vat;
  write_amount(out, "P_15", totals.gross);

  xml_open(out, "Adnotacje");
  write_flag(out, "P_16", invoice.cash_accounting);
  write_flag(out, "P_17", invoice.self_billing);
  write_flag(out, "P_18", invoice.reverse_charge);
  write_flag(out, "P_18A", invoice.split_payment);
  xml_open(out, "Zwolnienie");
  // Exactly one side is written: P_19 with its reason, or P_19N. A missing or blank reason falls
  // back to the fixed Polish text, so P_19C is not empty.
  if (invoice.tax_treatment == TaxTreatment::Exempt) {
    xml_write_element(out, "P_19", "1");
    std::string_view kind = invoice.exempt_tax_kind ? utf8_trim(*invoice.exempt_tax_kind) : std::string_view{};
    xml_write_element(out, "P_19C", kind.empty() ? std::string_view("zwolnienie z VAT") : kind);
  } else {
    xml_write_element(out, "P_19N", "1");
  }
  xml_close(out, "Zwolnienie");
  xml_open(out, "NoweSrodkiTransportu");
  xml_write_element(out, "P_22N", "1");
  xml_close(out, "NoweSrodkiTransportu");
  xml_write_element(out, "P_23", "2");
  xml_open(out, "PMarzy");
  // totals.margin is true only when margin_scheme holds a value, so the test order guards the
  // dereference.
  if (totals.margin && !fa3_blank(*invoice.margin_scheme)) {
    xml_write_element(out, "P_PMarzy", "1");
    xml_write_element(out, margin_kind_element(*invoice.margin_scheme), "1");
  } else {
    xml_write_element(out, "P_PMarzyN", "1");
  }
  xml_close(out, "PMarzy");
  xml_close(out, "Adnotacje");

  xml_write_element(out, "RodzajFaktury", fa3_invoice_kind_text(invoice.invoice_kind));
  if (corrected) {
    xml_write_optional_element(out, "PrzyczynaKorekty", invoice.correction_reason);
    if (invoice.correction_effect) xml_write_element(out, "TypKorekty", std::to_string(*invoice.correction_effect));
    xml_open(out, "DaneFaKorygowanej");
    xml_write_element(out, "DataWystFaKorygowanej", corrected->issue_date);
    xml_write_element(out, "NrFaKorygowanej",
                      TRY(fa3_require_text(corrected->invoice_number, "corrected invoice number")));
    // A blank KSeF number counts as none. The original is then marked with NrKSeFN; otherwise
    // NrKSeF has to come before the number itself.
    std::string_view ksef_number = corrected->ksef_number ? utf8_trim(*corrected->ksef_number) : std::string_view{};
    if (!ksef_number.empty()) {
      xml_write_element(out, "NrKSeF", "1");
      xml_write_element(out, "NrKSeFFaKorygowanej", ksef_number);
    } else {
      xml_write_element(out, "NrKSeFN", "1");
    }
    xml_close(out, "DaneFaKorygowanej");
  }
  for (const auto& description : descriptions) {
    xml_open(out, "DodatkowyOpis");
    xml_write_element(out, "Klucz", utf8_trim(description.key));
    xml_write_element(out, "Wartosc", utf8_trim(description.value));
    xml_close(out, "DodatkowyOpis");
  }

  const bool oss = invoice.tax_treatment == TaxTreatment::Oss;
  // Computed once before the loop because every line of a foreign-currency invoice repeats the
  // same rate.
  const std::string rate_text = foreign ? fa3_decimal_text(invoice.currency_rate.value_or(0.0)) : std::string();
  for (const auto& item : invoice.items) {
    xml_open(out, "FaWiersz");
    xml_write_element(out, "NrWierszaFa", std::to_string(item.position));
    xml_write_element(out, "P_7", item.name);
    xml_write_optional_element(out, "Indeks", item.sku);
    xml_write_optional_element(out, "GTIN", item.ean);
    xml_write_optional_element(out, "PKWiU", item.pkwiu);
    xml_write_optional_element(out, "CN", item.cn);
    xml_write_optional_element(out, "PKOB", item.pkob);
    xml_write_element(out, "P_8A", item.unit);
    xml_write_element(out, "P_8B", fa3_decimal_text(item.quantity));
    xml_write_element(out, "P_9A", fa3_decimal_text(item.unit_net));
    if (item.discount) xml_write_element(out, "P_10", fa3_decimal_text(*item.discount));
    write_amount(out, "P_11", money_to_minor_units(item.net_amount));
    // OSS lines show the stored rate itself, only trimmed, since rates of other countries have no
    // code in kRateBuckets.
    if (oss)
      xml_write_element(out, "P_12_XII", utf8_trim(item.tax_rate));
    else
      xml_write_element(out, "P_12", fa3_rate_key(invoice, item.tax_rate));
    if (invoice.split_payment) xml_write_element(out, "P_12_Zal_15", "1");
    xml_write_optional_element(out, "GTU", item.gtu);
    if (foreign) xml_write_element(out, "KursWaluty", rate_text);
    xml_close(out, "FaWiersz");
  }

  // Kept apart from the test below, so that a bank account made of blanks does not open a
  // RachunekBankowy element.
  const bool has_bank_account = invoice.bank_account && !fa3_blank(*invoice.bank_account);
  if (invoice.due_date || invoice.payment_date || invoice.bank_account || !fa3_blank(invoice.payment_method)) {
    xml_open(out, "Platnosc");
    if (invoice.payment_state == "PAID") {
      xml_write_element(out, "Zaplacono", "1");
      if (invoice.payment_date) xml_write_element(out, "DataZaplaty", *invoice.payment_date);
    }
    if (invoice.due_date) {
      xml_open(out, "TerminPlatnosci");
      xml_write_element(out, "Termin", *invoice.due_date);
      xml_close(out, "TerminPlatnosci");
    }
    if (std::string_view code = payment_form_code(invoice.payment_method); !code.empty()) {
      xml_write_element(out, "FormaPlatnosci", code);
    } else {
      xml_write_element(out, "PlatnoscInna", "1");
      xml_write_element(out, "OpisPlatnosci", invoice.payment_method);
    }
    if (has_bank_account) {
      xml_open(out, "RachunekBankowy");
      std::string account;
      // Grouping blanks and hyphens are dropped: "12 3456-78" is written as "12345678".
      for (char c : utf8_trim(*invoice.bank_account))
        if (c != ' ' && c != '-') account += c;
      xml_write_element(out, "NrRB", account);
      xml_write_optional_element(out, "SWIFT", invoice.bank_swift);
      xml_close(out, "RachunekBankowy");
    }
    xml_close(out, "Platnosc");
  }
  xml_close(out, "Fa");
  return totals;
}

}  // namespace kx::invoices
