// domain/invoices/invoice_store.cpp
#include "domain/invoices/invoice_store.h"

#include <array>
#include <functional>
#include <utility>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/invoices/invoice_text.h"

namespace kx::invoices {

using integration_state::Aggregate;
namespace {

// Reads sales invoices and their lines from SQLite into records, and makes a few guarded changes:
// marking as paid and deleting a draft. A row is read in two steps: `ColumnCursor` copies the
// columns in SELECT order into an `InvoiceRow`, then `complete_in_place` parses the enumeration
// texts and loads the lines with a second statement. Reads and changes of invoices are bound to an
// owner in their WHERE clause, while lines are found by invoice id alone, so that id has to come
// from an owner-checked row. SQLite failures are turned into application errors carrying a label
// for the step that failed.
template <class E, std::size_t N>
Result<E> parse_exact(std::string_view text, const std::array<std::string_view, N>& names, std::string_view what) {
  for (std::size_t i = 0; i < N; ++i) {
    // The position in the table is the enumerator's number, so the names must stand in declaration
    // order.
    if (names[i] == text) return static_cast<E>(i);
  }
  // The detail repeats the text found, as in "unknown invoice status: draft", so a bad row can be
  // traced.
  std::string detail = "unknown ";
  detail += what;
  detail += ": ";
  detail += text;
  return fail(invoice_model_invalid(std::move(detail)));
}

// The 73 columns of an invoice in the order of the reply record.
#define KX_INVOICE_COLUMNS                                                                                   \
  "id, invoice_number, document_type, invoice_kind, seller_profile_id, status, ksef_status, ksef_number, "   \
  "order_db_id, external_order_id, corrected_invoice_id, correction_reason, issue_date, issue_place, "       \
  "sale_date, period_from, period_to, due_date, seller_name, seller_tax_id, seller_address, seller_street, " \
  "seller_post_code, seller_city, seller_email, seller_phone, seller_country, buyer_name, buyer_tax_id, "    \
  "buyer_address, buyer_street, buyer_post_code, buyer_city, buyer_email, buyer_phone, buyer_company, "      \
  "buyer_tax_no_kind, buyer_country, currency, currency_rate, currency_rate_date, payment_method, "          \
  "payment_state, payment_date, bank_account, bank_swift, split_payment, cash_accounting, self_billing, "    \
  "reverse_charge, margin_scheme, correction_effect, fa3_payload_json, fa3_xml_hash, ksef_environment, "     \
  "ksef_submission_id, ksef_session_reference, ksef_invoice_reference, ksef_error_code, ksef_offline_mode, " \
  "ksef_offline_deadline, tax_treatment, exempt_tax_kind, np_tax_kind, net_total, tax_total, gross_total, "  \
  "paid_amount, notes, revision, created_at, updated_at, issued_at "

// The owner is part of the condition, so another owner's invoice looks exactly like one that does
// not exist.
constexpr std::string_view kSelectById = "SELECT " KX_INVOICE_COLUMNS "FROM sales_invoices WHERE owner=?1 AND id=?2";
// The id breaks ties between invoices of one day, newest first, which keeps the order stable from
// call to call.
constexpr std::string_view kSelectList =
    "SELECT " KX_INVOICE_COLUMNS "FROM sales_invoices WHERE owner=?1 ORDER BY issue_date DESC, id DESC";
// Corrections and cancelled invoices are passed over; if several invoices remain for the order,
// the one with the highest id wins.
constexpr std::string_view kSelectForOrder =
    "SELECT " KX_INVOICE_COLUMNS
    "FROM sales_invoices WHERE owner=?1 AND order_db_id=?2 AND document_type='INVOICE' AND status!='CANCELLED' "
    "ORDER BY id DESC LIMIT 1";
// `read_item_row_into` reads these columns by position alone, so both lists must change together.
constexpr std::string_view kSelectItems =
    "SELECT id, position, name, sku, quantity, unit, unit_net, tax_rate, net_amount, tax_amount, gross_amount, "
    "ean, pkwiu, cn, pkob, gtu, discount FROM sales_invoice_items WHERE invoice_id=?1 ORDER BY position";

#undef KX_INVOICE_COLUMNS

// Reads the columns of one row left to right into existing records; the
// first failure sticks. Texts are taken straight from the statement into the
// target's storage (a list reads tens of thousands of rows into one reused
// record); anything the fast path does not take (NULL where a text must be,
// another storage class, bytes that are not UTF-8) goes through the row
// readers of db/row.h, which word the failure.
class ColumnCursor {
 public:
  // Keeps a reference to the row, so a cursor must not outlive it or be used after the statement
  // has moved on.
  explicit ColumnCursor(const Row& row) : row_(row), columns_(row.column_count()) {}

  void text(std::string& out) {
    int index = next();
    // After an earlier failure nothing more is read. The slow reader runs only when the fast path
    // declined, and then yields either the value or the error to report.
    if (error_ || fast_text(index, out)) return;
    take(row_get_string(row_, index), out);
  }
  void opt_text(std::optional<std::string>& out) {
    int index = next();
    if (error_) return;
    // The index is checked first because SQLite leaves the result undefined for a column out of
    // range. NULL is settled here and empties the target, so a value from the previous row cannot
    // survive in a reused record.
    if (index < columns_ && sqlite3_column_type(row_.raw(), index) == SQLITE_NULL) {
      out.reset();
      return;
    }
    // The fast path needs a string to write into; one left from an earlier row is kept, and its
    // capacity with it.
    if (!out) out.emplace();
    if (fast_text(index, *out)) return;
    take(row_get_opt_string(row_, index), out);
  }
  // Numbers have no fast path, having no storage to reuse; `take` alone decides whether the value
  // is stored.
  void integer(std::int64_t& out) { take(row_get_i64(row_, next()), out); }
  void opt_integer(std::optional<std::int64_t>& out) { take(row_get_opt_i64(row_, next()), out); }
  void flag(bool& out) { take(row_get_bool(row_, next()), out); }
  void real(double& out) { take(row_get_f64(row_, next()), out); }
  void opt_real(std::optional<double>& out) { take(row_get_opt_f64(row_, next()), out); }

  // Callable only on an expiring cursor, because the error is moved out; call it last, as
  // `std::move(c).status()`.
  SqlStatus status() && {
    if (error_) return sql_fail(std::move(*error_));
    return {};
  }

 private:
  int next() { return index_++; }
  bool fast_text(int index, std::string& out) {
    sqlite3_stmt* raw = row_.raw();
    // Only real TEXT is taken, so SQLite converts nothing and a number in a text column goes to
    // the slow reader.
    if (index >= columns_ || sqlite3_column_type(raw, index) != SQLITE_TEXT) return false;
    const unsigned char* text = sqlite3_column_text(raw, index);
    std::string_view value(text ? reinterpret_cast<const char*>(text) : "",
                           text ? static_cast<std::size_t>(sqlite3_column_bytes(raw, index)) : 0);
    // Checked before assigning, so a declined value leaves the target untouched.
    if (!is_valid_utf8(value)) return false;
    out.assign(value);
    return true;
  }
  template <class T>
  void take(SqlResult<T> value, T& out) {
    // Later failures are dropped: the first column that failed is the one reported, and targets
    // after it keep what they held before.
    if (error_) return;
    if (value) {
      out = std::move(*value);
    } else {
      error_ = std::move(value).error();
    }
  }

  const Row& row_;
  int columns_;
  int index_ = 0;
  std::optional<SqliteError> error_;
};

// Reads one invoice row into `out`, reusing its storage.
SqlStatus read_invoice_row_into(const Row& row, InvoiceRow& out) {
  // Calls must follow the column list exactly. Two swapped calls of the same kind would compile
  // and silently exchange, say, `sale_date` and `issue_date`. On failure the record is partly
  // filled and must not be used.
  SalesInvoice& i = out.invoice;
  ColumnCursor c(row);
  c.integer(i.id);
  c.opt_text(i.invoice_number);
  // Enumeration columns go into the text fields of `out` first; the typed members of the invoice
  // are set later in `complete_in_place`.
  c.text(out.document_type);
  c.text(out.invoice_kind);
  c.opt_text(i.seller_profile_id);
  c.text(out.status);
  c.text(out.ksef_status);
  c.opt_text(i.ksef_number);
  c.opt_integer(i.order_db_id);
  c.opt_text(i.external_order_id);
  c.opt_integer(i.corrected_invoice_id);
  c.opt_text(i.correction_reason);
  c.text(i.issue_date);
  c.opt_text(i.issue_place);
  c.text(i.sale_date);
  c.opt_text(i.period_from);
  c.opt_text(i.period_to);
  c.opt_text(i.due_date);
  c.text(i.seller_name);
  c.opt_text(i.seller_tax_id);
  c.text(i.seller_address);
  c.opt_text(i.seller_street);
  c.opt_text(i.seller_post_code);
  c.opt_text(i.seller_city);
  c.opt_text(i.seller_email);
  c.opt_text(i.seller_phone);
  c.text(i.seller_country);
  c.text(i.buyer_name);
  c.opt_text(i.buyer_tax_id);
  c.text(i.buyer_address);
  c.opt_text(i.buyer_street);
  c.opt_text(i.buyer_post_code);
  c.opt_text(i.buyer_city);
  c.opt_text(i.buyer_email);
  c.opt_text(i.buyer_phone);
  c.flag(i.buyer_company);
  c.opt_text(i.buyer_tax_no_kind);
  c.text(i.buyer_country);
  c.text(i.currency);
  c.opt_real(i.currency_rate);
  c.opt_text(i.currency_rate_date);
  c.text(i.payment_method);
  c.text(i.payment_state);
  c.opt_text(i.payment_date);
  c.opt_text(i.bank_account);
  c.opt_text(i.bank_swift);
  c.flag(i.split_payment);
  c.flag(i.cash_accounting);
  c.flag(i.self_billing);
  c.flag(i.reverse_charge);
  c.opt_text(i.margin_scheme);
  c.opt_integer(i.correction_effect);
  c.text(i.fa3_payload_json);
  c.opt_text(i.fa3_xml_hash);
  c.opt_text(i.ksef_environment);
  c.opt_text(i.ksef_submission_id);
  c.opt_text(i.ksef_session_reference);
  c.opt_text(i.ksef_invoice_reference);
  c.opt_text(i.ksef_error_code);
  c.flag(i.ksef_offline_mode);
  c.opt_text(i.ksef_offline_deadline);
  // Kept as text like the statuses above, so at this point `i.tax_treatment` does not yet reflect
  // this row.
  c.text(out.tax_treatment);
  c.opt_text(i.exempt_tax_kind);
  c.opt_text(i.np_tax_kind);
  c.real(i.net_total);
  c.real(i.tax_total);
  c.real(i.gross_total);
  c.real(i.paid_amount);
  c.opt_text(i.notes);
  c.integer(i.revision);
  c.text(i.created_at);
  c.text(i.updated_at);
  c.opt_text(i.issued_at);
  return std::move(c).status();
}

// A NULL in a required column, such as the name or a net amount, fails the whole read instead of
// turning into an empty value.
SqlStatus read_item_row_into(const Row& row, SalesInvoiceItem& item) {
  ColumnCursor c(row);
  c.integer(item.id);
  c.integer(item.position);
  c.text(item.name);
  c.opt_text(item.sku);
  c.real(item.quantity);
  c.text(item.unit);
  c.real(item.unit_net);
  c.text(item.tax_rate);
  c.real(item.net_amount);
  c.real(item.tax_amount);
  c.real(item.gross_amount);
  c.opt_text(item.ean);
  c.opt_text(item.pkwiu);
  c.opt_text(item.cn);
  c.opt_text(item.pkob);
  c.opt_text(item.gtu);
  c.opt_real(item.discount);
  return std::move(c).status();
}

// The invoice's lines by position into `items`, reusing its elements.
Status items_load_into(sqlite3* connection, std::int64_t invoice_id, std::vector<SalesInvoiceItem>& items) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kSelectItems), "invoice.items.prepare"));
  TRY_STATUS(db_result(statement.bind_all(invoice_id), "invoice.items.query"));
  std::size_t count = 0;
  for (;; ++count) {
    bool has_row = TRY(db_result(statement.step(), "invoice.items.query"));
    if (!has_row) break;
    // The vector grows only past its old size. With 5 lines left from the previous invoice and 3
    // now, the first 3 elements are overwritten and none is added.
    if (count == items.size()) items.emplace_back();
    TRY_STATUS(db_result(read_item_row_into(statement.row(), items[count]), "invoice.items.read"));
  }
  // Cuts off what the previous invoice left behind; in the example above it drops the last 2
  // elements.
  items.resize(count);
  return {};
}

// Parses the enumeration texts into the record and loads its lines.
Status complete_in_place(sqlite3* connection, InvoiceRow& row) {
  // Needs a row already filled by `read_invoice_row_into`, since the texts and the id used for the
  // lines come from there. An unknown text stops here before any line is loaded.
  SalesInvoice& invoice = row.invoice;
  invoice.document_type = TRY(invoice_document_type_parse(row.document_type));
  invoice.invoice_kind = TRY(fa3_invoice_kind_parse(row.invoice_kind));
  invoice.status = TRY(invoice_status_parse(row.status));
  invoice.ksef_status = TRY(ksef_status_parse(row.ksef_status));
  invoice.tax_treatment = TRY(tax_treatment_parse(row.tax_treatment));
  return items_load_into(connection, invoice.id, invoice.items);
}

}  // namespace

// The match is exact, with no trimming or change of case: "INVOICE" is accepted, "invoice" is an
// error.
Result<InvoiceDocumentType> invoice_document_type_parse(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kNames{"INVOICE", "CORRECTION"};
  return parse_exact<InvoiceDocumentType>(text, kNames, "invoice document type");
}

Result<Fa3InvoiceKind> fa3_invoice_kind_parse(std::string_view text) {
  // Must agree in spelling and order with the table in `fa3_invoice_kind_text`, so that a kind
  // read here is written back as the same text.
  static constexpr std::array<std::string_view, 7> kNames{"VAT", "KOR", "ZAL", "ROZ", "UPR", "KOR_ZAL", "KOR_ROZ"};
  return parse_exact<Fa3InvoiceKind>(text, kNames, "FA(3) invoice kind");
}

Result<InvoiceStatus> invoice_status_parse(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kNames{"DRAFT", "ISSUED", "PAID", "CANCELLED"};
  return parse_exact<InvoiceStatus>(text, kNames, "invoice status");
}

Result<KsefStatus> ksef_status_parse(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kNames{"NOT_SENT", "PENDING", "ACCEPTED",
                                                          "REJECTED", "OFFLINE", "NOT_REQUIRED"};
  return parse_exact<KsefStatus>(text, kNames, "KSeF status");
}

Result<TaxTreatment> tax_treatment_parse(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kNames{"DOMESTIC", "EU_B2B", "OSS", "EXPORT", "EXEMPT"};
  return parse_exact<TaxTreatment>(text, kNames, "tax treatment");
}

// Takes the row by value, so a caller that is done with it can move it in and the invoice is moved
// out again without copying its texts.
Result<SalesInvoice> invoice_record_from_row(sqlite3* connection, InvoiceRow row) {
  row.invoice.items.clear();
  TRY_STATUS(complete_in_place(connection, row));
  return std::move(row.invoice);
}

Result<SalesInvoice> invoice_get_by_id(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // The row lives outside the inner block because the statement ends with that block, before the
  // lines are loaded.
  InvoiceRow row;
  {
    auto statement = TRY(db_result(Statement::prepare_cached(connection, kSelectById), "invoice.get.query"));
    TRY_STATUS(db_result(statement.bind_all(owner, id), "invoice.get.query"));
    bool found = TRY(db_result(statement.step(), "invoice.get.query"));
    if (!found) return fail(AppError::invoice("invoice.not_found", "invoice not found"));
    TRY_STATUS(db_result(read_invoice_row_into(statement.row(), row), "invoice.get.query"));
  }
  return invoice_record_from_row(connection, std::move(row));
}

// The reference given to `visit` is valid only during that call: the next row overwrites the same
// record, so whatever is to be kept must be copied. A failure midway ends the walk, with the
// earlier invoices already visited.
Status invoices_list_each(sqlite3* connection, std::string_view owner,
                          const std::function<void(const SalesInvoice&)>& visit) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kSelectList), "invoice.list.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner), "invoice.list.query"));
  InvoiceRow row;  // one record for every row: its storage is reused
  for (;;) {
    bool has_row = TRY(db_result(statement.step(), "invoice.list.query"));
    if (!has_row) break;
    TRY_STATUS(db_result(read_invoice_row_into(statement.row(), row), "invoice.list.read_row"));
    // The lines' statement is another one: the list statement stays on its row.
    TRY_STATUS(complete_in_place(connection, row));
    visit(row.invoice);
  }
  return {};
}

// Counts with the same owner condition as the list, drafts and cancelled invoices included.
Result<std::int64_t> invoices_count(sqlite3* connection, std::string_view owner) {
  return db_result(db_query_i64(connection, "SELECT count(*) FROM sales_invoices WHERE owner=?1", owner),
                   "invoice.list.query");
}

Result<std::vector<SalesInvoice>> invoices_list_load(sqlite3* connection, std::string_view owner) {
  std::vector<SalesInvoice> invoices;
  // The copy is required here, since every visit gets the same reused record. On failure the
  // invoices gathered so far are dropped with the vector.
  TRY_STATUS(invoices_list_each(connection, owner, [&](const SalesInvoice& invoice) { invoices.push_back(invoice); }));
  return invoices;
}

Result<std::optional<SalesInvoice>> invoice_for_order_load(sqlite3* connection, std::string_view owner,
                                                           std::int64_t order_id) {
  InvoiceRow row;
  {
    auto statement = TRY(db_result(Statement::prepare_cached(connection, kSelectForOrder), "invoice.order.get"));
    TRY_STATUS(db_result(statement.bind_all(owner, order_id), "invoice.order.get"));
    bool found = TRY(db_result(statement.step(), "invoice.order.get"));
    // An order without an invoice is a normal result, so an empty optional is returned where
    // `invoice_get_by_id` would report an error.
    if (!found) return std::optional<SalesInvoice>{};
    TRY_STATUS(db_result(read_invoice_row_into(statement.row(), row), "invoice.order.get"));
  }
  return std::optional<SalesInvoice>(TRY(invoice_record_from_row(connection, std::move(row))));
}

std::string invoice_audit_number_payload(std::string_view invoice_number) {
  // The 32 extra bytes cover the braces, key and quotes around the number; for A1 the result is
  // {"number":"A1"}.
  json::ReplyWriter out(32 + invoice_number.size());
  out.begin_object();
  json::json_map_entry_str(out, "number", invoice_number);
  out.end_object();
  return out.take();
}

Result<StoredFa3> invoice_fa3_load(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // Drafts and cancelled invoices are excluded by the status condition and give the same "no rows"
  // error as an unknown id.
  auto statement =
      TRY(db_result(Statement::prepare_cached(connection,
                                              "SELECT fa3_xml, fa3_xml_hash FROM sales_invoices WHERE owner=?1 AND "
                                              "id=?2 AND status IN ('ISSUED','PAID')"),
                    "invoice.fa3.load"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "invoice.fa3.load"));
  bool found = TRY(db_result(statement.step(), "invoice.fa3.load"));
  if (!found)
    return fail(app_error_from_sqlite("invoice.fa3.load",
                                      SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "query returned no rows"}));
  StoredFa3 stored;
  // Both columns are read as required texts, so a NULL document or hash is reported as an error.
  stored.xml = TRY(db_result(row_get_string(statement.row(), 0), "invoice.fa3.load"));
  stored.hash = TRY(db_result(row_get_string(statement.row(), 1), "invoice.fa3.load"));
  return stored;
}

Status invoice_mark_paid(sqlite3* connection, std::string_view owner, std::int64_t id, WallTime now) {
  // The status change and its audit row stand or fall together.
  auto transaction = TRY(db_result(Transaction::begin(connection), "invoice.paid.transaction"));
  // The status condition makes check and change one statement. An invoice already PAID matches as
  // well: a repeated call succeeds, raises the revision again and adds another audit row.
  int changed = TRY(db_result(
      db_execute_cached(connection,
                        "UPDATE sales_invoices SET status='PAID', paid_amount=gross_total, revision=revision+1, "
                        "updated_at=?3 WHERE owner=?1 AND id=?2 AND status IN ('ISSUED','PAID')",
                        owner, id, format_rfc3339_utc(now)),
      "invoice.paid.update"));
  // No changed row may mean an unknown id, another owner, a draft or a cancelled invoice; all get
  // the same error, and the function leaves before the commit.
  if (changed == 0)
    return fail(AppError::invoice("invoice.paid.invalid_status", "only issued invoices can be marked as paid"));
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Invoice, owner, id, kInvoicePaid, "{}", format_rfc3339_utc(now)}));
  // The commit comes last, so a failed audit insert returns earlier and the status change is not
  // committed.
  TRY_STATUS(db_result(transaction.commit(), "invoice.paid.commit"));
  return {};
}

Status invoice_delete_draft(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // Testing for DRAFT inside the DELETE leaves no gap in which the invoice could be issued between
  // a check and its removal.
  int deleted = TRY(
      db_result(db_execute_cached(connection, "DELETE FROM sales_invoices WHERE owner=?1 AND id=?2 AND status='DRAFT'",
                                  owner, id),
                "invoice.delete"));
  // Zero rows also covers an unknown id or another owner, so the caller cannot tell these from an
  // invoice that is no longer a draft.
  if (deleted == 0) return fail(AppError::invoice("invoice.delete.not_draft", "only invoice drafts can be deleted"));
  return {};
}

}  // namespace kx::invoices
