// domain/invoices/invoice_drafts.cpp
#include "domain/invoices/invoice_drafts.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/invoices/invoice_store.h"
#include "domain/invoices/invoice_text.h"
#include "support/json/json.h"
#include "support/money.h"
#include "support/text_limits.h"

// Turns the input of a save into a draft and stores it as a sales_invoices row with its
// sales_invoice_items. invoice_draft_from_input validates the lines and tidies the header.
// invoice_save_draft then checks the header and runs the caller's check, and only after that opens
// the transaction that writes the row, the lines and an audit event. Both SQL texts are generated
// from kDraftColumns, and bind_draft has to supply its values in that same order.
KX_JSON_READERS(kx::invoices::SaveInvoiceInput);

namespace kx::invoices {

using integration_state::Aggregate;
namespace {

AppError invalid_field(std::string_view format_prefix, std::string_view field, std::string_view suffix = {}) {
  std::string detail(format_prefix);
  detail += field;
  detail += suffix;
  return invoice_model_invalid(std::move(detail));
}

// Only the form is tested: "pl" fails, while "XX" passes although it need not be a real code.
bool uppercase_code(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// A calendar date "%Y-%m-%d", else "invalid {field}: {reason}".
Result<json::Date> read_date(std::string_view text, std::string_view field) {
  json::Date date{};
  // parse_date returns a reason on failure and null on success, so entering this branch means the
  // date was refused.
  if (const char* reason = json::parse_date(text, date)) {
    std::string detail = "invalid ";
    detail += field;
    detail += ": ";
    detail += reason;
    return fail(invoice_model_invalid(std::move(detail)));
  }
  return date;
}

// The 56 draft columns, bound from ?3 on in this order by both statements.
constexpr std::array<std::string_view, 56> kDraftColumns{
    "document_type",     "invoice_kind",      "tax_treatment",
    "order_db_id",       "external_order_id", "corrected_invoice_id",
    "correction_reason", "issue_date",        "sale_date",
    "due_date",          "seller_name",       "seller_tax_id",
    "seller_address",    "seller_country",    "buyer_name",
    "buyer_tax_id",      "buyer_address",     "buyer_country",
    "currency",          "payment_method",    "net_total",
    "tax_total",         "gross_total",       "notes",
    "seller_street",     "seller_post_code",  "seller_city",
    "seller_email",      "seller_phone",      "buyer_street",
    "buyer_post_code",   "buyer_city",        "buyer_email",
    "buyer_phone",       "buyer_company",     "buyer_tax_no_kind",
    "exempt_tax_kind",   "np_tax_kind",       "seller_profile_id",
    "issue_place",       "period_from",       "period_to",
    "payment_state",     "payment_date",      "bank_account",
    "bank_swift",        "split_payment",     "cash_accounting",
    "self_billing",      "reverse_charge",    "margin_scheme",
    "correction_effect", "fa3_payload_json",  "ksef_offline_mode",
    "currency_rate",     "currency_rate_date"};
// ?1 is the owner and ?2 the invoice id in both statements' numbering, so the columns start at ?3.
constexpr int kFirstColumnParameter = 3;
// 3 + 56 = 59: the columns take ?3 to ?58 and the timestamp follows. It moves by itself when a
// column is added.
constexpr int kNowParameter = kFirstColumnParameter + static_cast<int>(kDraftColumns.size());

// Gives "document_type=?3, invoice_kind=?4, ..." up to "currency_rate_date=?58, ". The trailing
// comma can stay because the revision assignment always follows.
std::string update_sql() {
  std::string sql = "UPDATE sales_invoices SET ";
  int parameter = kFirstColumnParameter;
  for (std::string_view column : kDraftColumns) {
    sql += column;
    sql += "=?" + std::to_string(parameter++) + ", ";
  }
  // The WHERE clause tests neither status nor revision; invoice_save_draft has to check both
  // before it runs this.
  sql += "revision=revision+1, updated_at=?" + std::to_string(kNowParameter) + " WHERE owner=?1 AND id=?2";
  return sql;
}

// The INSERT leaves ?2 unused so that its columns keep the numbers they have in the UPDATE and
// bind_draft serves both. A new row starts as an unsent manual draft with nothing paid, at
// revision 1.
std::string insert_sql() {
  std::string columns = "owner";
  std::string values = "?1";
  int parameter = kFirstColumnParameter;
  for (std::string_view column : kDraftColumns) {
    columns += ", ";
    columns += column;
    values += ", ?" + std::to_string(parameter++);
  }
  // One parameter fills created_at and updated_at, so the two are equal on a new row.
  std::string now = "?" + std::to_string(kNowParameter);
  return "INSERT INTO sales_invoices (" + columns +
         ", source_platform, status, ksef_status, paid_amount, revision, created_at, updated_at) VALUES (" + values +
         ", 'manual', 'DRAFT', 'NOT_SENT', 0, 1, " + now + ", " + now + ")";
}

// Binds the values to consecutive parameters from `first` on. The && fold runs left to right and
// stops at the first failed bind, whose status is returned.
template <class... Values>
SqlStatus bind_from(Statement& statement, int first, const Values&... values) {
  int index = first;
  SqlStatus status;
  (void)(((status = statement.bind(index++, values)), status.has_value()) && ...);
  return status;
}

// The order must match kDraftColumns exactly: net_total is the 21st column, so totals.net has to
// be the 21st value and lands in ?23. A swapped pair of the same type would still compile and
// bind, but end up in the wrong columns.
SqlStatus bind_draft(Statement& statement, const InvoiceDraft& d, const InvoiceTotals& totals) {
  return bind_from(statement, kFirstColumnParameter, invoice_document_type_text(d.document_type),
                   fa3_invoice_kind_text(d.invoice_kind), tax_treatment_text(d.tax_treatment), d.order_db_id,
                   d.external_order_id, d.corrected_invoice_id, d.correction_reason, d.issue_date, d.sale_date,
                   d.due_date, d.seller_name, d.seller_tax_id, d.seller_address, d.seller_country, d.buyer_name,
                   d.buyer_tax_id, d.buyer_address, d.buyer_country, d.currency, d.payment_method, totals.net,
                   totals.tax, totals.gross, d.notes, d.seller_street, d.seller_post_code, d.seller_city,
                   d.seller_email, d.seller_phone, d.buyer_street, d.buyer_post_code, d.buyer_city, d.buyer_email,
                   d.buyer_phone, d.buyer_company, d.buyer_tax_no_kind, d.exempt_tax_kind, d.np_tax_kind,
                   d.seller_profile_id, d.issue_place, d.period_from, d.period_to, d.payment_state, d.payment_date,
                   d.bank_account, d.bank_swift, d.split_payment, d.cash_accounting, d.self_billing, d.reverse_charge,
                   d.margin_scheme, d.correction_effect, d.fa3_payload_json, d.ksef_offline_mode, d.currency_rate,
                   d.currency_rate_date);
}

// The limit counts UTF-8 bytes, not characters: "ą" uses two. The field name also goes into the
// error text.
struct Limit {
  std::string_view field;
  std::size_t bytes;
};

// Stops at the first rule that is broken, so the numbered order decides which error the user sees.
// It expects a header already tidied by invoice_draft_from_input, since codes and the payment
// state are compared in upper case. It changes nothing and reads no database.
Status check_header(const InvoiceDraft& d) {
  // 1. Required texts.
  const std::pair<Limit, const std::string*> required[] = {{{"owner", 256}, &d.owner},
                                                           {{"seller_name", 256}, &d.seller_name},
                                                           {{"seller_address", 512}, &d.seller_address},
                                                           {{"seller_country", 2}, &d.seller_country},
                                                           {{"buyer_name", 256}, &d.buyer_name},
                                                           {{"buyer_address", 512}, &d.buyer_address},
                                                           {{"buyer_country", 2}, &d.buyer_country},
                                                           {{"currency", 3}, &d.currency},
                                                           {{"payment_method", 64}, &d.payment_method}};
  for (const auto& [limit, text] : required) {
    // Blankness is judged on the trimmed text, but the length on the text as it will be stored.
    if (utf8_trim(*text).empty() || text->size() > limit.bytes)
      return fail(invalid_field("invalid invoice field: ", limit.field));
  }
  // 2. Codes.
  if (!uppercase_code(d.seller_country, 2))
    return fail(invalid_field("", "seller_country", " must be an uppercase ISO code"));
  if (!uppercase_code(d.buyer_country, 2))
    return fail(invalid_field("", "buyer_country", " must be an uppercase ISO code"));
  if (!uppercase_code(d.currency, 3)) return fail(invalid_field("", "currency", " must be an uppercase ISO code"));
  // 3. Optional texts.
  const std::pair<Limit, const std::optional<std::string>*> optional[] = {
      {{"external_order_id", 256}, &d.external_order_id},
      {{"seller_tax_id", 64}, &d.seller_tax_id},
      {{"buyer_tax_id", 64}, &d.buyer_tax_id},
      {{"correction_reason", 512}, &d.correction_reason},
      {{"notes", 20000}, &d.notes},
      {{"seller_street", 255}, &d.seller_street},
      {{"seller_post_code", 32}, &d.seller_post_code},
      {{"seller_city", 128}, &d.seller_city},
      {{"seller_email", 255}, &d.seller_email},
      {{"seller_phone", 16}, &d.seller_phone},
      {{"buyer_street", 255}, &d.buyer_street},
      {{"buyer_post_code", 32}, &d.buyer_post_code},
      {{"buyer_city", 128}, &d.buyer_city},
      {{"buyer_email", 255}, &d.buyer_email},
      {{"buyer_phone", 16}, &d.buyer_phone},
      {{"buyer_tax_no_kind", 32}, &d.buyer_tax_no_kind},
      {{"exempt_tax_kind", 256}, &d.exempt_tax_kind},
      {{"np_tax_kind", 64}, &d.np_tax_kind},
      // Stored and shown, bounded by no rule of their own: a name's bound,
      // as the seller profile they are copied from.
      {{"seller_profile_id", kNameTextBytes}, &d.seller_profile_id},
      {{"issue_place", kNameTextBytes}, &d.issue_place},
      {{"bank_account", kNameTextBytes}, &d.bank_account},
      {{"bank_swift", kNameTextBytes}, &d.bank_swift}};
  for (const auto& [limit, text] : optional) {
    // An absent text passes, and so does an empty one.
    if (*text && (*text)->size() > limit.bytes)
      return fail(invalid_field("invoice field ", limit.field, " is too long"));
  }
  // 4-6. Dates.
  json::Date issue = TRY(read_date(d.issue_date, "issue_date"));
  // The sale date only has to be a real date; it may lie before or after the issue date.
  TRY(read_date(d.sale_date, "sale_date"));
  if (d.due_date) {
    json::Date due = TRY(read_date(*d.due_date, "due_date"));
    // sys_days turns both dates into day counts. A due date on the issue day itself passes.
    if (std::chrono::sys_days(due) < std::chrono::sys_days(issue))
      return fail(invoice_model_invalid("invoice due date cannot precede the issue date"));
  }
  // 7-9. Correction data and kinds.
  bool correction = d.document_type == InvoiceDocumentType::Correction;
  // Tests only that an original is named and a reason is given, not that the original exists.
  if (correction && (!d.corrected_invoice_id || !d.correction_reason || utf8_trim(*d.correction_reason).empty()))
    return fail(invoice_model_invalid("correction requires the original invoice and reason"));
  bool correction_kind = d.invoice_kind == Fa3InvoiceKind::Kor || d.invoice_kind == Fa3InvoiceKind::KorZal ||
                         d.invoice_kind == Fa3InvoiceKind::KorRoz;
  // Works in both directions: a correction kind on an ordinary document fails, and so does an
  // ordinary kind on a correction. KorZal and KorRoz pass here with the right document type, but
  // the next rule refuses them, which leaves Kor as the one correction kind that can be saved.
  if (correction_kind != correction)
    return fail(invoice_model_invalid("FA(3) correction kind must use the correction document type"));
  if (d.invoice_kind == Fa3InvoiceKind::Zal || d.invoice_kind == Fa3InvoiceKind::Roz ||
      d.invoice_kind == Fa3InvoiceKind::KorZal || d.invoice_kind == Fa3InvoiceKind::KorRoz)
    return fail(invoice_model_invalid("advance and settlement invoices require the dedicated FA(3) order workflow"));
  // 10. Simplified invoice.
  if (d.invoice_kind == Fa3InvoiceKind::Upr) {
    // The total is taken from the lines and compared in whole minor units, so rounding in a double
    // cannot tip the limit. 450.00 PLN is 45000 and passes, 450.01 is 45001 and fails. A currency
    // other than PLN or EUR never qualifies. An empty line list counts as 0 here and is refused
    // later by rule 18.
    std::int64_t gross = money_to_minor_units(invoice_lines_totals(d.lines).gross);
    bool within = (d.currency == "PLN" && gross <= 45000) || (d.currency == "EUR" && gross <= 10000);
    if (!d.buyer_tax_id || !within)
      return fail(invoice_model_invalid("simplified invoice requires buyer tax ID and the statutory amount limit"));
  }
  // 11. Offline mode.
  if (d.ksef_offline_mode)
    return fail(invoice_model_invalid("Offline24 requires a verified KSeF Offline certificate and KOD II"));
  // 12. Period.
  if (d.period_from.has_value() != d.period_to.has_value())
    return fail(invoice_model_invalid("invoice period requires both dates"));
  // The test above made sure that both dates are present or both absent, so period_to can be read
  // once period_from is set.
  if (d.period_from) {
    json::Date from = TRY(read_date(*d.period_from, "period_from"));
    json::Date to = TRY(read_date(*d.period_to, "period_to"));
    // A period of a single day, with equal dates, is allowed.
    if (std::chrono::sys_days(to) < std::chrono::sys_days(from))
      return fail(invoice_model_invalid("invoice period starts after it ends"));
  }
  // 13. Payment state.
  if (d.payment_state != "PAID" && d.payment_state != "PARTIAL" && d.payment_state != "UNPAID")
    return fail(invoice_model_invalid("invalid payment state"));
  // 14. Currency rate.
  if (d.currency != "PLN") {
    // Infinity is greater than 0, so isfinite is needed beside the sign test.
    if (!d.currency_rate || !std::isfinite(*d.currency_rate) || !(*d.currency_rate > 0))
      return fail(invoice_model_invalid("foreign-currency invoice requires a positive PLN rate"));
    if (!d.currency_rate_date) return fail(invoice_model_invalid("foreign-currency invoice requires a rate date"));
    json::Date rate_date = TRY(read_date(*d.currency_rate_date, "currency_rate_date"));
    // A rate from the issue day itself is accepted.
    if (std::chrono::sys_days(rate_date) > std::chrono::sys_days(issue))
      return fail(invoice_model_invalid("currency rate date cannot follow the issue date"));
  } else if (d.currency_rate || d.currency_rate_date) {
    // Either value alone is enough to fail, so switching a draft back to PLN means clearing both
    // the rate and its date.
    return fail(invoice_model_invalid("PLN invoices cannot declare a currency rate"));
  }
  // 15-16.
  if (d.payment_state == "PAID" && !d.payment_date)
    return fail(invoice_model_invalid("paid invoice requires a payment date"));
  // The effect is optional, and its range is tested whatever the document type.
  if (d.correction_effect && (*d.correction_effect < 1 || *d.correction_effect > 3))
    return fail(invoice_model_invalid("correction effect must be 1, 2 or 3"));
  // 17. Advanced FA(3) data: one well-formed JSON value.
  if (!json::from_text<json::RawJson>(d.fa3_payload_json))
    return fail(invoice_model_invalid("advanced FA(3) data must be valid JSON"));
  // 18. Lines.
  if (d.lines.empty() || d.lines.size() > 500)
    return fail(invoice_model_invalid("invoice must contain between 1 and 500 items"));
  return {};
}

// Writes the lines in vector order, inside the transaction of invoice_save_draft. When one line
// fails, the earlier ones are already inserted, and only the missing commit keeps them from being
// stored.
Status insert_lines(sqlite3* connection, std::int64_t invoice_id, const std::vector<InvoiceDraftLine>& lines) {
  std::int64_t position = 0;
  for (const auto& line : lines) {
    auto statement = TRY(db_result(
        Statement::prepare_cached(connection,
                                  "INSERT INTO sales_invoice_items (invoice_id, position, name, sku, quantity, unit, "
                                  "unit_net, tax_rate, net_amount, tax_amount, gross_amount, ean, pkwiu, cn, pkob, "
                                  "gtu, discount) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)"),
        "invoice.items.insert"));
    // position is raised before it is bound, so the first line gets 1. The 17 values follow the
    // column list of the INSERT.
    TRY_STATUS(
        db_result(statement.bind_all(invoice_id, ++position, line.name, line.sku, line.quantity, line.unit,
                                     line.unit_net, line.tax_rate, line.net_amount, line.tax_amount, line.gross_amount,
                                     line.ean, line.pkwiu, line.cn, line.pkob, line.gtu, line.discount),
                  "invoice.items.insert"));
    TRY_STATUS(db_result(statement.execute(), "invoice.items.insert"));
  }
  return {};
}

}  // namespace

// Works on a copy and leaves the input as it was. The result is tidied but not fully checked;
// check_header does that when the draft is saved.
Result<InvoiceDraft> invoice_draft_from_input(std::string owner, const SaveInvoiceInput& input) {
  InvoiceDraft draft;
  // Negative lines are allowed for corrections alone, which may lower what the original charged.
  bool allow_negative = input.document_type == InvoiceDocumentType::Correction;
  draft.lines.reserve(input.items.size());
  // The first invalid line ends the conversion with its error, so no partly filled draft is
  // returned.
  for (const auto& item : input.items) draft.lines.push_back(TRY(invoice_item_validate(item, allow_negative)));

  // Copies the whole header part in one assignment and has to come before the trimming, which
  // works on the copy. A new header member is carried over here by itself, but still needs its
  // place in kDraftColumns, in bind_draft and in the copy list of invoice_draft_as_sales_invoice.
  static_cast<InvoiceHeader&>(draft) = static_cast<const InvoiceHeader&>(input);
  draft.owner = std::move(owner);
  InvoiceHeader& h = draft;
  // Lists the optional texts to be trimmed. issue_date and sale_date appear neither here nor
  // below, so read_date gets them exactly as they were entered.
  for (auto* field : {&h.seller_profile_id,  &h.external_order_id, &h.correction_reason, &h.issue_place,
                      &h.period_from,        &h.period_to,         &h.due_date,          &h.seller_tax_id,
                      &h.seller_street,      &h.seller_post_code,  &h.seller_city,       &h.seller_email,
                      &h.seller_phone,       &h.buyer_tax_id,      &h.buyer_street,      &h.buyer_post_code,
                      &h.buyer_city,         &h.buyer_email,       &h.buyer_phone,       &h.buyer_tax_no_kind,
                      &h.currency_rate_date, &h.payment_date,      &h.bank_account,      &h.bank_swift,
                      &h.margin_scheme,      &h.exempt_tax_kind,   &h.np_tax_kind,       &h.notes})
    *field = optional_trimmed(*field);
  h.seller_name = trimmed(h.seller_name);
  h.seller_address = trimmed(h.seller_address);
  // Upper-casing lets " pl " arrive at uppercase_code as "PL" and pass.
  h.seller_country = ascii_upper(trimmed(h.seller_country));
  h.buyer_name = trimmed(h.buyer_name);
  h.buyer_address = trimmed(h.buyer_address);
  h.buyer_country = ascii_upper(trimmed(h.buyer_country));
  h.currency = ascii_upper(trimmed(h.currency));
  h.payment_method = ascii_upper(trimmed(h.payment_method));
  // check_header compares with "PAID", "PARTIAL" and "UNPAID" exactly, so "paid" is accepted only
  // because of this step.
  h.payment_state = ascii_upper(trimmed(h.payment_state));
  // A blank text is not a JSON value and would fail rule 17, so it becomes an empty object. Any
  // other text is kept unchanged.
  if (utf8_trim(h.fa3_payload_json).empty()) h.fa3_payload_json = "{}";
  return draft;
}

// Inserts a new draft when `id` is empty, otherwise replaces the stored one, and returns the
// invoice id. Every error after the transaction has begun returns before the commit.
Result<std::int64_t> invoice_save_draft(sqlite3* connection, std::optional<std::int64_t> id,
                                        std::optional<std::int64_t> expected_revision, const InvoiceDraft& draft,
                                        WallTime now, const InvoiceDraftCheck& check) {
  // Both checks run before the transaction, so a refused draft writes nothing. The caller's check
  // comes second and can rely on the header rules, and an empty function is skipped.
  TRY_STATUS(check_header(draft));
  if (check) TRY_STATUS(check(draft));

  const InvoiceTotals totals = invoice_lines_totals(draft.lines);
  const std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "invoice.save.transaction"));
  std::int64_t invoice_id = 0;
  if (id) {
    invoice_id = *id;
    std::string status;
    std::int64_t revision = 0;
    {
      // Read inside the transaction, so the status and revision tested here belong to the same row
      // state that the UPDATE changes. The block ends the SELECT before that write.
      auto current = TRY(db_result(
          Statement::prepare_cached(connection, "SELECT status, revision FROM sales_invoices WHERE owner=?1 AND id=?2"),
          "invoice.save.read_current"));
      TRY_STATUS(db_result(current.bind_all(draft.owner, invoice_id), "invoice.save.read_current"));
      bool found = TRY(db_result(current.step(), "invoice.save.read_current"));
      if (!found) return fail(AppError::invoice("invoice.not_found", "invoice not found"));
      status = TRY(db_result(row_get_string(current.row(), 0), "invoice.save.read_current"));
      revision = TRY(db_result(row_get_i64(current.row(), 1), "invoice.save.read_current"));
    }
    // Tested before the revision, so an issued invoice is reported as immutable even when the
    // caller's revision is outdated too.
    if (status != "DRAFT")
      return fail(
          AppError::invoice("invoice.save.immutable", "issued invoices are immutable; create a correction instead"));
    // A form loaded at revision 4 fails once another save has made it 5. Without an expected
    // revision the test is skipped and the last save wins.
    if (expected_revision && *expected_revision != revision)
      return fail(AppError::invoice("invoice.save.revision_conflict", "invoice draft changed in another operation"));
    // The text depends only on constants, so it is built at the first update and reused by later
    // ones.
    static const std::string sql = update_sql();
    {
      auto statement = TRY(db_result(Statement::prepare_cached(connection, sql), "invoice.save.update"));
      // The parameters are bound in three parts: owner and id as ?1 and ?2, the columns from ?3
      // on, then the timestamp as ?59.
      TRY_STATUS(db_result(statement.bind_all(draft.owner, invoice_id), "invoice.save.update"));
      TRY_STATUS(db_result(bind_draft(statement, draft, totals), "invoice.save.update"));
      TRY_STATUS(db_result(statement.bind(kNowParameter, at), "invoice.save.update"));
      TRY_STATUS(db_result(statement.execute(), "invoice.save.update"));
    }
    // The old lines are removed and all lines inserted again, so a removed or reordered line
    // leaves no old position behind.
    TRY_STATUS(
        db_result(db_execute_cached(connection, "DELETE FROM sales_invoice_items WHERE invoice_id=?1", invoice_id),
                  "invoice.save.clear_items"));
  } else {
    static const std::string sql = insert_sql();
    auto statement = TRY(db_result(Statement::prepare_cached(connection, sql), "invoice.save.insert"));
    // Only ?1 is bound here, since the INSERT has no ?2.
    TRY_STATUS(db_result(statement.bind_all(draft.owner), "invoice.save.insert"));
    TRY_STATUS(db_result(bind_draft(statement, draft, totals), "invoice.save.insert"));
    TRY_STATUS(db_result(statement.bind(kNowParameter, at), "invoice.save.insert"));
    TRY_STATUS(db_result(statement.execute(), "invoice.save.insert"));
    // Has to be read before insert_lines, whose own inserts change the connection's last row id.
    invoice_id = sqlite3_last_insert_rowid(connection);
  }
  TRY_STATUS(insert_lines(connection, invoice_id, draft.lines));
  // The event belongs to the same transaction, so a draft is never stored without it, nor the
  // event without the draft.
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Invoice, draft.owner, invoice_id, kInvoiceDraftSaved, "{}", format_rfc3339_utc(now)}));
  TRY_STATUS(db_result(transaction.commit(), "invoice.save.commit"));
  return invoice_id;
}

}  // namespace kx::invoices
