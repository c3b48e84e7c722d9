// domain/invoices/order_drafts.cpp
#include "domain/invoices/order_drafts.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "domain/invoices/invoice_text.h"
#include "domain/invoices/seller_profiles.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kx::invoices {
namespace {

using Text = std::optional<std::string>;

// The one row of the order with its detail rows (all optional but the first two).
struct OrderInvoiceSource {
  // Both are read as required texts; the query puts 'PLN' in place of a missing currency.
  std::string external_order_id, currency;
  // From the order's joined `invoices` row, and all absent when the order has none. They take
  // precedence over the buyer and delivery values below.
  Text invoice_company, invoice_first_name, invoice_last_name, invoice_tax_id, invoice_company_id_value, invoice_street,
      invoice_zip_code, invoice_city, invoice_country;
  Text buyer_company, buyer_first_name, buyer_last_name, buyer_email, buyer_phone, buyer_street, buyer_zip_code,
      buyer_city, buyer_country;
  Text delivery_company, delivery_first_name, delivery_last_name, delivery_method_name;
  // The cost is kept as text and becomes a number only when the draft is built; the payment time's
  // mere presence marks the order as paid.
  Text delivery_cost, payment_finished_at;
  // Whether the buyer has paid (after the 26 fields above).
  std::string canonical_status;
  // Absent when the order has no payment row, which rules out treating it as paid online.
  Text payment_type;
};

// One order item as read by kLinesSql. Price and rate stay texts until invoice_draft_from_order
// turns the gross price into a net one.
struct OrderInvoiceLine {
  std::string product_name;
  // Becomes the SKU of the invoice line.
  Text external_offer_id;
  std::int64_t quantity = 0;
  std::string price;
  // The text goes onto the invoice line unchanged; its numeric value serves only the price
  // conversion.
  std::string tax_rate;
  Text bought_at;
};

// read_source reads these columns by position, so a column added, removed or moved here needs the
// same change there. The LEFT JOINs keep an order that lacks invoice, buyer, delivery or payment
// details; inner joins would make it look as if it did not exist.
constexpr std::string_view kOrderSql =
    "SELECT o.external_order_id, COALESCE(o.currency, 'PLN'), i.company, i.first_name, i.last_name, i.tax_id, "
    "i.company_id_value, i.street, i.zip_code, i.city, i.country, b.buyer_company_name, b.buyer_first_name, "
    "b.buyer_last_name, b.buyer_email, b.buyer_phone, b.buyer_street, b.buyer_zip_code, b.buyer_city, "
    "b.buyer_country, d.delivery_company, d.delivery_first_name, d.delivery_last_name, d.delivery_method_name, "
    "o.delivery_cost, p.payment_finished_at, o.canonical_status, p.payment_type FROM orders o LEFT JOIN invoices i ON "
    "i.id = o.invoice_id "
    "LEFT JOIN buyers b ON b.id = o.buyer_id LEFT JOIN delivery d ON d.id = o.delivery_id "
    "LEFT JOIN payment_details p ON p.id = o.payment_detail_id WHERE o.owner = ?1 AND o.id = ?2";

// The rate comes from the owner's offer in the same account with the same external id. COALESCE
// around the subquery covers both no such offer and an offer whose rate is NULL, giving '23' in
// either case. Ordering by item id keeps the invoice lines in a stable order and also decides
// which purchase time is considered first for the sale date. read_line relies on the column
// positions.
constexpr std::string_view kLinesSql =
    "SELECT oi.product_name, oi.external_offer_id, oi.quantity, oi.price, COALESCE((SELECT f.tax_rate FROM offers f "
    "WHERE f.owner = o.owner AND f.account_name = o.account_name AND f.external_offer_id = oi.external_offer_id "
    "LIMIT 1), '23'), oi.bought_at FROM order_items oi JOIN orders o ON o.id = oi.order_db_id "
    "WHERE o.owner = ?1 AND o.id = ?2 ORDER BY oi.id";

// Walks the row from left to right in the column order of kOrderSql, and hands back the first read
// error instead of a half-filled source.
SqlResult<OrderInvoiceSource> read_source(const Row& row) {
  OrderInvoiceSource s;
  // Shared by both lambdas, which advance it on every read. Skipping a read would shift all the
  // fields after it by one column.
  int index = 0;
  auto text = [&](std::string& out) -> SqlStatus {
    auto value = row_get_string(row, index++);
    if (!value) return sql_fail(std::move(value).error());
    out = std::move(*value);
    return {};
  };
  auto opt = [&](Text& out) -> SqlStatus {
    auto value = row_get_opt_string(row, index++);
    if (!value) return sql_fail(std::move(value).error());
    out = std::move(*value);
    return {};
  };
  // Once a read fails, the status checks below skip every later read, so the first error is the
  // one returned.
  SqlStatus status = text(s.external_order_id);
  if (status) status = text(s.currency);
  // The 24 optional fields in select order, filling columns 2 to 25. Swapping two entries would
  // still compile and run, but would put one value into the other's field.
  for (Text* field : {&s.invoice_company,
                      &s.invoice_first_name,
                      &s.invoice_last_name,
                      &s.invoice_tax_id,
                      &s.invoice_company_id_value,
                      &s.invoice_street,
                      &s.invoice_zip_code,
                      &s.invoice_city,
                      &s.invoice_country,
                      &s.buyer_company,
                      &s.buyer_first_name,
                      &s.buyer_last_name,
                      &s.buyer_email,
                      &s.buyer_phone,
                      &s.buyer_street,
                      &s.buyer_zip_code,
                      &s.buyer_city,
                      &s.buyer_country,
                      &s.delivery_company,
                      &s.delivery_first_name,
                      &s.delivery_last_name,
                      &s.delivery_method_name,
                      &s.delivery_cost,
                      &s.payment_finished_at}) {
    if (status) status = opt(*field);
  }
  // Columns 26 and 27, which therefore have to be read after the loop.
  if (status) status = text(s.canonical_status);
  if (status) status = opt(s.payment_type);
  if (!status) return sql_fail(std::move(status).error());
  return s;
}

// Reads all six columns by fixed index, in the order of kLinesSql, and moves the values into the
// line only after every read has succeeded.
SqlResult<OrderInvoiceLine> read_line(const Row& row) {
  OrderInvoiceLine line;
  auto name = row_get_string(row, 0);
  if (!name) return sql_fail(std::move(name).error());
  auto offer = row_get_opt_string(row, 1);
  if (!offer) return sql_fail(std::move(offer).error());
  auto quantity = row_get_i64(row, 2);
  if (!quantity) return sql_fail(std::move(quantity).error());
  auto price = row_get_string(row, 3);
  if (!price) return sql_fail(std::move(price).error());
  auto rate = row_get_string(row, 4);
  if (!rate) return sql_fail(std::move(rate).error());
  auto bought = row_get_opt_string(row, 5);
  if (!bought) return sql_fail(std::move(bought).error());
  line.product_name = std::move(*name);
  line.external_offer_id = std::move(*offer);
  line.quantity = *quantity;
  line.price = std::move(*price);
  line.tax_rate = std::move(*rate);
  line.bought_at = std::move(*bought);
  return line;
}

// The first of the values that is present, even when it is empty.
const Text& first_present(std::initializer_list<const Text*> values) {
  // Static because a reference to it is returned and has to outlive the call. Otherwise the result
  // refers to one of the caller's own values, so those must outlive its use.
  static const Text kNone;
  for (const Text* value : values) {
    if (*value) return *value;
  }
  return kNone;
}

// Absent, empty and white-space-only texts all count as blank, a wider test than the presence
// check in first_present.
bool blank(const Text& text) { return !text || utf8_trim(*text).empty(); }

// Cash on delivery, as the order details read it: the payment type, or a
// delivery method that names it ("pobranie", "za pobraniem").
bool cash_on_delivery(const OrderInvoiceSource& s) {
  // Trimming and upper-casing make the comparison ignore surrounding space and ASCII case, so "
  // cash_on_delivery " matches.
  if (s.payment_type && ascii_upper(trimmed(*s.payment_type)) == "CASH_ON_DELIVERY") return true;
  // Searches the lower-cased name for the stem that both Polish forms share, so one test finds
  // either of them anywhere in the name.
  return s.delivery_method_name && utf8_to_lower(*s.delivery_method_name).find("pobrani") != std::string::npos;
}

// The date part of a stored purchase time: its first ten bytes when they end
// a character.
std::optional<std::string> date_part(const Text& bought_at) {
  // Fewer than ten bytes cannot hold a YYYY-MM-DD date.
  if (!bought_at || bought_at->size() < 10) return std::nullopt;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would leave a
  // broken one. "2024-05-17T10:30" has 'T' at that place and yields "2024-05-17". Only the length
  // and this boundary are tested, not that the ten bytes form a date.
  if (bought_at->size() > 10 && (static_cast<unsigned char>((*bought_at)[10]) & 0xC0) == 0x80) return std::nullopt;
  return bought_at->substr(0, 10);
}

// Text that does not parse counts as 0 instead of failing the draft. An order line then stays with
// a zero price or rate, whereas a delivery cost of 0 adds no line.
double number_or_zero(std::string_view text) { return parse_decimal(text).value_or(0); }

// Sets only what an order can supply; the classification codes and the discount keep their
// defaults.
InvoiceItemInput line_item(std::string name, Text sku, double quantity, std::string unit, double unit_net,
                           std::string tax_rate) {
  InvoiceItemInput item;
  item.name = std::move(name);
  item.sku = std::move(sku);
  item.quantity = quantity;
  item.unit = std::move(unit);
  item.unit_net = unit_net;
  item.tax_rate = std::move(tax_rate);
  return item;
}

// Fails when the order already has an uncancelled document of type INVOICE. Cancelled invoices and
// other document types do not block a new draft.
Status live_invoice_check(sqlite3* connection, std::string_view owner, std::int64_t order_id) {
  auto statement =
      TRY(db_result(Statement::prepare_cached(connection,
                                              "SELECT status FROM sales_invoices WHERE owner=?1 AND order_db_id=?2 AND "
                                              "document_type='INVOICE' AND status!='CANCELLED' LIMIT 1"),
                    "invoice.order_draft.existing"));
  TRY_STATUS(db_result(statement.bind_all(owner, order_id), "invoice.order_draft.existing"));
  bool found = TRY(db_result(statement.step(), "invoice.order_draft.existing"));
  if (found)
    return fail(AppError::invoice("invoice.order_draft.duplicate", "an invoice for this order already exists"));
  return {};
}

// The owner is part of the condition, so another owner's order gives the same "order not found" as
// an id that does not exist.
Result<OrderInvoiceSource> source_load(sqlite3* connection, std::string_view owner, std::int64_t order_id) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kOrderSql), "invoice.order_draft.order"));
  TRY_STATUS(db_result(statement.bind_all(owner, order_id), "invoice.order_draft.order"));
  bool found = TRY(db_result(statement.step(), "invoice.order_draft.order"));
  if (!found) return fail(AppError::invoice("invoice.order_draft.not_found", "order not found"));
  return db_result(read_source(statement.row()), "invoice.order_draft.order");
}

// An order without items gives an empty vector, not a failure.
Result<std::vector<OrderInvoiceLine>> lines_load(sqlite3* connection, std::string_view owner, std::int64_t order_id) {
  auto statement = TRY(db_result(Statement::prepare(connection, kLinesSql), "invoice.order_draft.items_prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner, order_id), "invoice.order_draft.items_query"));
  std::vector<OrderInvoiceLine> lines;
  // The first step runs the query, so its failure is reported as a query error; a failure on a
  // later step, or while reading a row, is reported against the item.
  for (bool first = true;; first = false) {
    auto has_row = statement.step();
    if (!has_row)
      return fail(app_error_from_sqlite(first ? "invoice.order_draft.items_query" : "invoice.order_draft.item",
                                        std::move(has_row).error()));
    if (!*has_row) break;
    lines.push_back(TRY(db_result(read_line(statement.row()), "invoice.order_draft.item")));
  }
  return lines;
}

// Company, names and address parts are each chosen separately, in the order invoice, buyer and,
// for company and names only, delivery. One draft can therefore combine values from different
// detail rows.
void fill_buyer(const OrderInvoiceSource& s, SaveInvoiceInput& draft) {
  Text company;
  // Blank companies are passed over here, unlike in first_present, because a company that is found
  // replaces the person's name and sets the company flag.
  for (const Text* candidate : {&s.invoice_company, &s.buyer_company, &s.delivery_company}) {
    if (!blank(*candidate)) {
      company = *candidate;
      break;
    }
  }
  // Presence alone decides: an empty first name in the invoice details is taken and hides the
  // buyer's. First and last name may come from different rows.
  std::string first = first_present({&s.invoice_first_name, &s.buyer_first_name, &s.delivery_first_name}).value_or("");
  std::string last = first_present({&s.invoice_last_name, &s.buyer_last_name, &s.delivery_last_name}).value_or("");
  draft.buyer_company = company.has_value();
  // Trimming removes the joining space when one name is missing: "" and "Nowak" give "Nowak", and
  // two missing names give an empty text.
  draft.buyer_name = company ? *company : trimmed(first + " " + last);

  std::string street = first_present({&s.invoice_street, &s.buyer_street}).value_or("");
  Text post_code = first_present({&s.invoice_zip_code, &s.buyer_zip_code});
  Text city = first_present({&s.invoice_city, &s.buyer_city});
  std::string address;
  // Blank parts are left out together with their separator: "Polna 1", no post code and "Gdynia"
  // give "Polna 1, Gdynia".
  for (const Text& part : {Text(street), post_code, city}) {
    if (blank(part)) continue;
    if (!address.empty()) address += ", ";
    address += *part;
  }
  draft.buyer_address = std::move(address);
  // An empty street leaves the field unset, while the post code and city below are passed on as
  // chosen, even when empty.
  if (!street.empty()) draft.buyer_street = street;
  draft.buyer_post_code = post_code;
  draft.buyer_city = city;
  const Text& country = first_present({&s.invoice_country, &s.buyer_country});
  draft.buyer_country = country_code_or_pl(country ? std::optional<std::string_view>(*country) : std::nullopt);
  // Both candidates come from the invoice details; the buyer row offers no tax id.
  draft.buyer_tax_id = first_present({&s.invoice_tax_id, &s.invoice_company_id_value});
  draft.buyer_email = s.buyer_email;
  draft.buyer_phone = s.buyer_phone;
}

// Without a profile only the country is set and the draft is still produced, leaving the other
// seller fields at their defaults.
void fill_seller(const std::optional<InvoiceSellerProfile>& profile, SaveInvoiceInput& draft) {
  if (!profile) {
    draft.seller_country = "PL";
    return;
  }
  const InvoiceSellerProfile& p = *profile;
  draft.seller_profile_id = p.id;
  draft.issue_place = p.issue_place;
  draft.seller_name = p.legal_name;
  draft.seller_tax_id = p.nip;
  // One printable line, such as "Polna 1, 81-001 Gdynia", beside the separate parts below.
  draft.seller_address = p.street + ", " + p.post_code + " " + p.city;
  draft.seller_street = p.street;
  draft.seller_post_code = p.post_code;
  draft.seller_city = p.city;
  draft.seller_email = p.email;
  draft.seller_phone = p.phone;
  draft.seller_country = p.country;
  draft.bank_account = p.bank_account;
  draft.bank_swift = p.bank_swift;
}

}  // namespace

// Builds an unsaved draft: it only reads, and the first failing step ends it. The duplicate check
// comes first, so an already invoiced order is refused before any of its details are loaded.
Result<SaveInvoiceInput> invoice_draft_from_order(sqlite3* connection, std::string_view owner, std::int64_t order_id,
                                                  WallTime now) {
  TRY_STATUS(live_invoice_check(connection, owner, order_id));
  OrderInvoiceSource source = TRY(source_load(connection, owner, order_id));
  std::vector<OrderInvoiceLine> lines = TRY(lines_load(connection, owner, order_id));

  SaveInvoiceInput draft;
  draft.document_type = InvoiceDocumentType::Invoice;
  draft.invoice_kind = Fa3InvoiceKind::Vat;
  draft.order_db_id = order_id;
  draft.external_order_id = source.external_order_id;
  std::optional<std::string> sale_date;
  for (auto& line : lines) {
    // Both numbers are taken before the rate text is moved into the item. A rate that is not a
    // number counts as 0 for the net price, yet the item keeps its original text.
    double gross = number_or_zero(line.price);
    double rate = number_or_zero(line.tax_rate);
    draft.items.push_back(line_item(std::move(line.product_name), std::move(line.external_offer_id),
                                    static_cast<double>(line.quantity), "szt.", net_unit_price_from_gross(gross, rate),
                                    std::move(line.tax_rate)));
    // Takes the first line whose purchase time yields a date; lines after it no longer matter. The
    // purchase time is not among the moved fields, so it is still intact here.
    if (!sale_date) sale_date = date_part(line.bought_at);
  }
  if (source.delivery_cost) {
    double cost = number_or_zero(*source.delivery_cost);
    // A missing, unparsable, zero or negative cost adds no delivery line. Otherwise one unit is
    // added at a fixed 23 rate, with the cost taken as gross; "Dostawa" is used only when the
    // method name is absent, not when it is empty.
    if (cost > 0)
      draft.items.push_back(line_item(source.delivery_method_name.value_or("Dostawa"), std::nullopt, 1, "usł.",
                                      net_unit_price_from_gross(cost, 23), "23"));
  }
  fill_buyer(source, draft);
  draft.issue_date = local_date_text(now);
  // Fourteen days after the issue date, counted from the same `now`.
  draft.due_date = local_date_text(now, 14);
  // Has to be settled before the payment state below, which falls back on it for the payment date.
  draft.sale_date = sale_date.value_or(draft.issue_date);
  // A failed profile lookup ends the draft, while having no active profile does not.
  fill_seller(TRY(seller_profile_active(connection, owner)), draft);
  draft.currency = source.currency;
  // An order the buyer has paid gives a paid draft, so that the buyer's
  // document asks for nothing: paid on the day of the marketplace's payment
  // time; without one, an order the marketplace holds as confirmed and paid
  // online (a payment row that is not cash on delivery) was paid at purchase.
  const bool paid_online = source.canonical_status == "CONFIRMED" && source.payment_type &&
                           !blank(source.payment_type) && !cash_on_delivery(source);
  // Tested first and on presence alone, so a cash-on-delivery order with a recorded payment time
  // is paid too. A time too short to hold a date still means paid, dated with the sale date.
  if (source.payment_finished_at) {
    draft.payment_state = "PAID";
    draft.payment_date = date_part(source.payment_finished_at).value_or(draft.sale_date);
  } else if (paid_online) {
    draft.payment_state = "PAID";
    draft.payment_date = draft.sale_date;
  } else {
    // No payment date is set for an unpaid draft.
    draft.payment_state = "UNPAID";
  }
  // Derived from the state chosen just above, so it has to stay after that choice.
  draft.payment_method = draft.payment_state == "PAID" ? "MARKETPLACE" : "TRANSFER";
  draft.fa3_payload_json = "{}";
  draft.tax_treatment = TaxTreatment::Domestic;
  return draft;
}

// Writes the draft as one JSON object with camelCase keys, the plain fields first and the lines
// last as a nested array. The keys are literals, so renaming a struct member leaves the output
// unchanged, and a new field appears only once it gets an entry here.
void write_save_invoice_input_json(const SaveInvoiceInput& d, json::ReplyWriter& out) {
  using namespace json;
  out.begin_object();
  // invoice_draft_from_order fills neither the id nor the expected revision, since its draft has
  // not been stored.
  json_entry_opt_i64(out, "id", d.id);
  json_entry_opt_i64(out, "expectedRevision", d.expected_revision);
  json_entry_invoice_document_type(out, "documentType", d.document_type);
  json_entry_invoice_kind(out, "invoiceKind", d.invoice_kind);
  json_map_entry_opt_str(out, "sellerProfileId", d.seller_profile_id);
  json_entry_opt_i64(out, "orderDbId", d.order_db_id);
  json_map_entry_opt_str(out, "externalOrderId", d.external_order_id);
  json_entry_opt_i64(out, "correctedInvoiceId", d.corrected_invoice_id);
  json_map_entry_opt_str(out, "correctionReason", d.correction_reason);
  json_map_entry_str(out, "issueDate", d.issue_date);
  json_map_entry_opt_str(out, "issuePlace", d.issue_place);
  json_map_entry_str(out, "saleDate", d.sale_date);
  json_map_entry_opt_str(out, "periodFrom", d.period_from);
  json_map_entry_opt_str(out, "periodTo", d.period_to);
  json_map_entry_opt_str(out, "dueDate", d.due_date);
  json_map_entry_str(out, "sellerName", d.seller_name);
  json_map_entry_opt_str(out, "sellerTaxId", d.seller_tax_id);
  json_map_entry_str(out, "sellerAddress", d.seller_address);
  json_map_entry_opt_str(out, "sellerStreet", d.seller_street);
  json_map_entry_opt_str(out, "sellerPostCode", d.seller_post_code);
  json_map_entry_opt_str(out, "sellerCity", d.seller_city);
  json_map_entry_opt_str(out, "sellerEmail", d.seller_email);
  json_map_entry_opt_str(out, "sellerPhone", d.seller_phone);
  json_map_entry_str(out, "sellerCountry", d.seller_country);
  json_map_entry_str(out, "buyerName", d.buyer_name);
  json_map_entry_opt_str(out, "buyerTaxId", d.buyer_tax_id);
  json_map_entry_str(out, "buyerAddress", d.buyer_address);
  json_map_entry_opt_str(out, "buyerStreet", d.buyer_street);
  json_map_entry_opt_str(out, "buyerPostCode", d.buyer_post_code);
  json_map_entry_opt_str(out, "buyerCity", d.buyer_city);
  json_map_entry_opt_str(out, "buyerEmail", d.buyer_email);
  json_map_entry_opt_str(out, "buyerPhone", d.buyer_phone);
  json_entry_bool(out, "buyerCompany", d.buyer_company);
  json_map_entry_opt_str(out, "buyerTaxNoKind", d.buyer_tax_no_kind);
  json_map_entry_str(out, "buyerCountry", d.buyer_country);
  json_map_entry_str(out, "currency", d.currency);
  json_entry_opt_f64(out, "currencyRate", d.currency_rate);
  json_map_entry_opt_str(out, "currencyRateDate", d.currency_rate_date);
  json_map_entry_str(out, "paymentMethod", d.payment_method);
  json_map_entry_str(out, "paymentState", d.payment_state);
  json_map_entry_opt_str(out, "paymentDate", d.payment_date);
  json_map_entry_opt_str(out, "bankAccount", d.bank_account);
  json_map_entry_opt_str(out, "bankSwift", d.bank_swift);
  json_entry_bool(out, "splitPayment", d.split_payment);
  json_entry_bool(out, "cashAccounting", d.cash_accounting);
  json_entry_bool(out, "selfBilling", d.self_billing);
  json_entry_bool(out, "reverseCharge", d.reverse_charge);
  json_map_entry_opt_str(out, "marginScheme", d.margin_scheme);
  json_entry_opt_i64(out, "correctionEffect", d.correction_effect);
  // Written with the plain string writer, so the payload travels as a text holding JSON and not as
  // a nested object.
  json_map_entry_str(out, "fa3PayloadJson", d.fa3_payload_json);
  json_entry_bool(out, "ksefOfflineMode", d.ksef_offline_mode);
  json_entry_tax_treatment(out, "taxTreatment", d.tax_treatment);
  json_map_entry_opt_str(out, "exemptTaxKind", d.exempt_tax_kind);
  json_map_entry_opt_str(out, "npTaxKind", d.np_tax_kind);
  json_map_entry_opt_str(out, "notes", d.notes);
  // The array is opened and closed even for a draft without lines, so the reader finds "items" in
  // either case.
  out.key("items");
  out.begin_array();
  for (const auto& item : d.items) {
    out.begin_object();
    json_map_entry_str(out, "name", item.name);
    json_map_entry_opt_str(out, "sku", item.sku);
    json_entry_f64(out, "quantity", item.quantity);
    json_map_entry_str(out, "unit", item.unit);
    json_entry_f64(out, "unitNet", item.unit_net);
    json_map_entry_str(out, "taxRate", item.tax_rate);
    json_map_entry_opt_str(out, "ean", item.ean);
    json_map_entry_opt_str(out, "pkwiu", item.pkwiu);
    json_map_entry_opt_str(out, "cn", item.cn);
    json_map_entry_opt_str(out, "pkob", item.pkob);
    json_map_entry_opt_str(out, "gtu", item.gtu);
    json_entry_opt_f64(out, "discount", item.discount);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace kx::invoices
