// domain/invoices/invoice_issue.cpp
#include "domain/invoices/invoice_issue.h"

#include <cstdio>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/invoices/fa3_document.h"
#include "domain/invoices/fa3_store.h"
#include "domain/invoices/invoice_audit.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "support/clock.h"
#include "support/json/datetime.h"
#include "support/text_helpers.h"

namespace kx::invoices {

using integration_state::Aggregate;
namespace {

// Decides the number series in invoice_issue_and_number, so a kind missing here would be counted
// among the ordinary invoices. It goes by the invoice kind alone and does not look at the document
// type.
bool correction_kind(Fa3InvoiceKind kind) {
  return kind == Fa3InvoiceKind::Kor || kind == Fa3InvoiceKind::KorZal || kind == Fa3InvoiceKind::KorRoz;
}

// Both issue steps read invoices through this wrapper, so a service set without a loader ends in
// an ordinary error instead of a call on an empty function.
Result<SalesInvoice> load_invoice(const IssueServices& services, sqlite3* connection, const std::string& owner,
                                  std::int64_t id) {
  if (!services.load_invoice)
    return fail(AppError::invoice("invoice.get.query", "the invoice register is not available"));
  return services.load_invoice(connection, owner, id);
}

// The corrected invoice when the invoice names one.
Result<std::optional<SalesInvoice>> load_corrected(const IssueServices& services, sqlite3* connection,
                                                   const std::string& owner, const SalesInvoice& invoice) {
  // Naming no corrected invoice is a success with an empty value, which the callers pass on as a
  // null pointer. Naming one that fails to load is an error, and it stops the issue.
  if (!invoice.corrected_invoice_id) return std::optional<SalesInvoice>{};
  return std::optional<SalesInvoice>(TRY(load_invoice(services, connection, owner, *invoice.corrected_invoice_id)));
}

std::string issued_payload(std::string_view number) {
  json::ReplyWriter out(64);
  out.begin_object();
  out.key("number");
  out.string(number);
  out.end_object();
  return out.take();
}

}  // namespace

// An empty optional means that no row matches both owner and id, while an error means the database
// failed. invoice_issue relies on the difference to report a missing profile in its own words.
Result<std::optional<IssueSellerProfile>> invoice_issue_profile_get(sqlite3* connection, const std::string& owner,
                                                                    const std::string& id) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT id, nip, numbering_prefix, ksef_connection_id, "
                                                           "ksef_connection_status FROM invoice_seller_profiles "
                                                           "WHERE owner=?1 AND id=?2"),
                                 "invoice.profile.get"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "invoice.profile.get"));
  if (!TRY(db_result(statement.step(), "invoice.profile.get"))) return std::optional<IssueSellerProfile>{};
  IssueSellerProfile profile;
  const Row row = statement.row();
  // Columns are read by position, so these indexes must follow the order of the SELECT list above.
  // Only the connection id may be NULL here.
  profile.id = TRY(db_result(row_get_string(row, 0), "invoice.profile.get"));
  profile.nip = TRY(db_result(row_get_string(row, 1), "invoice.profile.get"));
  profile.numbering_prefix = TRY(db_result(row_get_string(row, 2), "invoice.profile.get"));
  profile.ksef_connection_id = TRY(db_result(row_get_opt_string(row, 3), "invoice.profile.get"));
  profile.ksef_connection_status = TRY(db_result(row_get_string(row, 4), "invoice.profile.get"));
  return std::optional(std::move(profile));
}

// When this is false, invoice_issue still succeeds, but it queues nothing and gives no warning.
bool seller_profile_ksef_ready(const IssueSellerProfile& profile) {
  return profile.ksef_connection_id.has_value() && profile.ksef_connection_status == "VERIFIED";
}

// Series "KOR-FV", year 2024, month 3 and value 7 give "KOR-FV/2024/03/0007". The four digits are
// a minimum width, so 10000 is written in full. The buffer holds the longest possible tail, and
// the series is joined outside it, so its length is not limited by the buffer.
std::string invoice_number_text(std::string_view series, int year, unsigned month, std::int64_t value) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "/%04d/%02u/%04lld", year, month, static_cast<long long>(value));
  return std::string(series) + tail;
}

// The counter, the invoice row, the event and the document are written in one transaction. Each
// TRY that fails returns before the commit, so a new step that must stand or fall with the number
// belongs between begin and commit.
Result<std::string> invoice_issue_and_number(sqlite3* connection, const std::string& owner, std::int64_t invoice_id,
                                             const IssueServices& services) {
  SalesInvoice invoice = TRY(load_invoice(services, connection, owner, invoice_id));
  if (invoice.status != InvoiceStatus::Draft)
    return fail(AppError::invoice("invoice.issue.not_draft", "only draft invoices can be issued"));
  auto transaction = TRY(db_result(Transaction::begin(connection), "invoice.issue.transaction"));

  // Year and month of the number come from the issue date on the invoice, not from the clock: a
  // draft dated 2024-03-31 and issued in April is still numbered under 2024/03.
  json::Date date{};
  if (const char* failure = json::parse_date(invoice.issue_date, date))
    return fail(invoice_date_error("invoice.issue.date", failure));

  auto prefix_statement =
      TRY(db_result(Statement::prepare_cached(
                        connection, "SELECT numbering_prefix FROM invoice_seller_profiles WHERE owner=?1 AND id=?2"),
                    "invoice.issue.profile"));
  TRY_STATUS(db_result(prefix_statement.bind_all(owner, invoice.seller_profile_id), "invoice.issue.profile"));
  if (!TRY(db_result(prefix_statement.step(), "invoice.issue.profile")))
    return fail(AppError::database("invoice.issue.profile", "seller profile not found"));
  std::string prefix = TRY(db_result(row_get_string(prefix_statement.row(), 0), "invoice.issue.profile"));
  prefix_statement.reset();
  // The series is part of the counter's key, so corrections count separately. With prefix "FV",
  // the first correction of a month is number 1 in "KOR-FV" even if "FV" has already reached 12.
  const std::string series = correction_kind(invoice.invoice_kind) ? "KOR-" + prefix : prefix;
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());

  // next_value holds the next free number, and RETURNING sees the row after the change. The first
  // use of a key stores 2 and returns 1; the second raises it to 3 and returns 2. Taking and
  // raising the number in one statement leaves no gap between a read and a write.
  auto sequence = TRY(db_result(
      Statement::prepare_cached(connection,
                                "INSERT INTO invoice_number_sequences (owner, seller_profile_id, year, month, series, "
                                "next_value) VALUES (?1,?2,?3,?4,?5,2) ON CONFLICT(owner, seller_profile_id, year, "
                                "month, series) DO UPDATE SET next_value=next_value+1 RETURNING next_value-1"),
      "invoice.issue.sequence"));
  TRY_STATUS(db_result(sequence.bind_all(owner, invoice.seller_profile_id, year, static_cast<int>(month), series),
                       "invoice.issue.sequence"));
  if (!TRY(db_result(sequence.step(), "invoice.issue.sequence")))
    return fail(AppError::database("invoice.issue.sequence", "the sequence returned no value"));
  const std::int64_t value = TRY(db_result(row_get_i64(sequence.row(), 0), "invoice.issue.sequence"));
  // After its first row the INSERT with RETURNING is still running, and SQLite refuses to commit
  // while a write statement is in progress. The value has to be read before this reset.
  sequence.reset();
  const std::string number = invoice_number_text(series, year, month, value);

  // One timestamp serves the row, the event and the stored document, so the three agree.
  const std::string now = format_rfc3339_utc(now_of(services.clock));
  // A draft that says it is paid (one drawn from an order the buyer has
  // paid) is issued paid in full: it owes nothing and is not offered to be
  // marked paid again.
  TRY(db_result(db_execute_cached(connection,
                                  "UPDATE sales_invoices SET invoice_number=?3, "
                                  "status=CASE WHEN payment_state='PAID' THEN 'PAID' ELSE 'ISSUED' END, "
                                  "paid_amount=CASE WHEN payment_state='PAID' THEN gross_total ELSE paid_amount END, "
                                  "issued_at=?4, revision=revision+1, updated_at=?4 "
                                  "WHERE owner=?1 AND id=?2 AND status='DRAFT'",
                                  owner, invoice_id, number, now),
                "invoice.issue.update"));
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Invoice, owner, invoice_id, "INVOICE_ISSUED", issued_payload(number), now}));

  // The final document, from the invoice as now issued, stored in the same
  // transaction: an invoice is never ISSUED without it.
  SalesInvoice issued = TRY(load_invoice(services, connection, owner, invoice_id));
  auto corrected = TRY(load_corrected(services, connection, owner, issued));
  Fa3Document document = TRY(fa3_build_document(issued, corrected ? &*corrected : nullptr));
  TRY_STATUS(fa3_store_once(connection, owner, invoice_id, document.xml, document.hash, now));

  // The number is handed back only once the commit has succeeded, so a caller does not see a
  // number that was not kept.
  TRY_STATUS(db_result(transaction.commit(), "invoice.issue.commit"));
  return number;
}

void write_issue_invoice_result_json(const IssueInvoiceResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "invoiceNumber", result.invoice_number);
  json::json_map_entry_str(out, "ksefStatus", result.ksef_status);
  json::json_map_entry_opt_str(out, "warningCode", result.warning_code);
  out.end_object();
}

// Works in two stages: checks, dry run and numbering under the connection lock, then queueing
// after it. Once the number is committed, a queue failure becomes a warning in a successful
// result, because the invoice is issued by then and a repeated call would be refused as not a
// draft.
Result<IssueInvoiceResult> invoice_issue(Database& database, const std::string& owner, std::int64_t invoice_id,
                                         const IssueServices& services) {
  // Declared outside the locked block because the queueing stage needs both after the lock's scope
  // has ended.
  IssueSellerProfile profile;
  std::string number;
  {
    auto locked = TRY(db_lock_connection(database, "invoice.issue.local_lock"));
    sqlite3* connection = locked.connection;
    SalesInvoice invoice = TRY(load_invoice(services, connection, owner, invoice_id));
    if (!invoice.seller_profile_id)
      return fail(
          AppError::invoice("invoice.issue.profile_required", "seller profile is required before issuing an invoice"));
    // Either source gives a result around an optional, hence the two tests: the outer one for a
    // failed read, the inner one for a profile that does not exist.
    auto loaded = services.load_profile ? services.load_profile(connection, owner, *invoice.seller_profile_id)
                                        : invoice_issue_profile_get(connection, owner, *invoice.seller_profile_id);
    if (!loaded) return fail(std::move(loaded).error());
    if (!*loaded) return fail(AppError::invoice("invoice.issue.profile_missing", "seller profile does not exist"));
    profile = std::move(**loaded);
    std::string seller_digits;
    // Only the digits of the invoice's tax id are compared, so "PL 123-456-78-90" matches a
    // profile holding "1234567890". The profile's value is compared as stored, so it must be bare
    // digits. An absent tax id gives an empty string, which fails against any non-empty value.
    if (invoice.seller_tax_id) string_push_ascii_digits(*invoice.seller_tax_id, seller_digits);
    if (seller_digits != profile.nip)
      return fail(AppError::invoice("invoice.issue.profile_nip_mismatch",
                                    "invoice seller NIP does not match the selected company profile"));

    // Dry run on a copy numbered "PREVIEW", made at the time the final
    // document will carry, before any number is taken.
    SalesInvoice preview = invoice;
    preview.invoice_number = "PREVIEW";
    preview.issued_at = format_rfc3339_utc(now_of(services.clock));
    auto corrected = TRY(load_corrected(services, connection, owner, invoice));
    // The built document is dropped; only its failure matters, since it ends the call before
    // anything is written.
    TRY(fa3_build_document(preview, corrected ? &*corrected : nullptr));

    number = TRY(invoice_issue_and_number(connection, owner, invoice_id, services));
  }

  IssueInvoiceResult result{number, "NOT_SENT", std::nullopt};
  if (!seller_profile_ksef_ready(profile)) return result;
  Result<bool> queued = services.queue_ksef
                            ? services.queue_ksef(database, owner, invoice_id, profile)
                            : Result<bool>(fail(AppError::invoice("invoice.ksef.queue",
                                                                  "the KSeF queue is not available in this build")));
  // A successful false leaves the status at NOT_SENT without a warning. Only a failed result,
  // including the one made above for an absent queue service, goes on to the warning.
  if (queued) {
    if (*queued) result.ksef_status = "PENDING";
    return result;
  }
  result.warning_code = "KSEF_QUEUE_FAILED";
  // Recording the failure is best effort: if the lock or the insert fails, the reply still carries
  // the number and the warning code.
  if (auto locked = db_lock_connection(database, "invoice.ksef.queue_failure_lock")) {
    (void)invoice_ksef_event_insert(locked->connection, owner, invoice_id, std::nullopt, "QUEUE_FAILED", "NOT_SENT",
                                    std::string("KSEF_QUEUE_FAILED"), format_rfc3339_utc(now_of(services.clock)));
  }
  return result;
}

// The command takes just the id from its arguments; the owner comes from the current account.
void register_invoice_issue_commands(Router& router, IssueServices services) {
  router.task("issue_invoice", [services](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::int64_t id = ARG(args.integer("id"));
    Database* database = OK_OR_REPLY(database_of(context, "invoice.issue.local_lock"));
    const std::string owner = OK_OR_REPLY(account_current_owner(*database));
    // The captured services stay unchanged. Each call fills in a copy, so a missing clock is taken
    // from the context of that very call.
    IssueServices bound = services;
    if (!bound.clock) bound.clock = &context.clock();
    return write_reply(invoice_issue(*database, owner, id, bound), write_issue_invoice_result_json);
  });
}

}  // namespace kx::invoices
