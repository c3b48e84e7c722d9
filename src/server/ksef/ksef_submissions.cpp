// server/ksef/ksef_submissions.cpp
#include "server/ksef/ksef_submissions.h"

#include <charconv>
#include <ctime>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/invoices/invoice_audit.h"
#include "domain/invoices/invoice_store.h"
#include "lib/app_context.h"
#include "server/ksef/ksef_request.h"
#include "support/base64.h"
#include "support/clock.h"
#include "support/in_flight.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace kx::ksef {
namespace {

using invoices::InvoiceSellerProfile;

// The view borrows the string inside the optional, so the submission must outlive the state built
// from it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

std::string ksef_offline_deadline(WallTime queued_at) {
  // Fractions are cut off first because to_time_t may round or truncate as the library chooses.
  // Queued at 10:15:30.900 on 1 March, the deadline is 10:15:30 on 2 March.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(queued_at) +
                                                                   std::chrono::hours(24));
  std::tm parts{};
  // The _r form writes into the local `parts`, so concurrent calls do not share a buffer; UTC is
  // what the literal Z in the format promises.
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// ---- hand-over -------------------------------------------------------------

namespace {

// One hand-over per invoice at a time in this process: a second one while
// the first is under way is a second queueing, answered false as one after
// it would be.
InFlightClaim claim_hand_over(const std::string& owner, std::int64_t invoice_id) {
  // The key joins owner and invoice with line breaks, so the same invoice number under two owners
  // gives two separate claims. The caller must hold the returned claim in a local until the
  // hand-over has ended.
  return InFlightClaim("ksef\n" + owner + '\n' + std::to_string(invoice_id));
}

// Expects the caller to hold the invoice's claim. It reads under one database lock, sends with
// none held, and records under a second lock, so a slow server does not block other database work.
Result<bool> hand_over_claimed(const AccountServer& server, const std::string& owner, std::int64_t invoice_id,
                               const std::optional<InvoiceSellerProfile>& profile, Clock& clock) {
  if (!profile) return fail(AppError::invoice("invoice.ksef.queue.profile_required", "invoice has no seller profile"));
  if (!profile->ksef_connection_id)
    return fail(AppError::invoice("invoice.ksef.queue.connection_required", "seller profile has no KSeF connection"));
  // A freshly saved connection with the default "CONFIGURED" stops here.
  if (profile->ksef_connection_status != "VERIFIED")
    return fail(AppError::invoice("invoice.ksef.queue.connection_unverified", "KSeF connection is not verified"));

  bool offline_mode = false;
  invoices::StoredFa3 document;
  {
    // Offline flag, seller number and document are read under one lock, so what is sent describes
    // a single state of the invoice.
    auto locked = TRY(db_lock_connection(server.database, "invoice.ksef.queue.document_lock"));
    const invoices::SalesInvoice invoice = TRY(invoices::invoice_get_by_id(locked.connection, owner, invoice_id));
    offline_mode = invoice.ksef_offline_mode;
    // Only the invoice side is reduced to digits: "PL 123-456-78-90" becomes "1234567890" and is
    // compared with the profile's number as stored. An invoice without a tax id yields empty text
    // and fails against any filled-in number.
    std::string seller_digits;
    if (invoice.seller_tax_id) string_push_ascii_digits(*invoice.seller_tax_id, seller_digits);
    if (seller_digits != profile->nip)
      return fail(AppError::invoice("invoice.ksef.queue.nip_mismatch",
                                    "invoice seller NIP does not match the KSeF company profile"));
    document = TRY(invoices::invoice_fa3_load(locked.connection, owner, invoice_id));
  }

  const std::string local_id = std::to_string(invoice_id);
  // Invoice 42 with document hash "ab12" gets the key "fa3:42:ab12". Sending the same document
  // again repeats the key, and a changed document gets a new one. adopt_handed_over rebuilds this
  // exact text to recognise a lost hand-over, so the two must change together.
  nlohmann::json body = {{"connectionId", *profile->ksef_connection_id},
                         {"localDocumentId", local_id},
                         {"idempotencyKey", "fa3:" + local_id + ":" + document.hash},
                         {"documentHash", document.hash},
                         {"xml", std::move(document.xml)},
                         {"offlineMode", offline_mode}};
  // A failure here leaves the invoice without a submission, so it can be queued again. If the
  // relay did take it and only the reply was lost, the next sync can adopt it.
  nlohmann::json reply = TRY(ksef_server_request(server, "POST", kSubmissionsPath, body));
  const auto id = reply.is_object() ? reply.find("id") : reply.end();
  if (!reply.is_object() || id == reply.end() || !id->is_string())
    return fail(invoice_ksef_invalid_error("server did not return a KSeF submission id"));

  auto locked = TRY(db_lock_connection(server.database, "invoice.ksef.queue.store_lock"));
  // Read after the reply, so the offline deadline runs from when the relay had answered. The same
  // instant stamps the invoice and its event.
  const WallTime now = clock.now_utc();
  invoices::KsefQueuedSubmission submission{id->get<std::string>(), profile->ksef_environment,
                                            offline_mode ? "OFFLINE" : "PENDING", std::nullopt};
  if (offline_mode) submission.offline_deadline = ksef_offline_deadline(now);
  const std::string stamp = format_rfc3339_utc(now);
  // The lock was given up during the request, so the invoice may have gained another submission
  // meanwhile; that one is kept and this call reports the conflict.
  if (!TRY(invoices::ksef_submission_record(locked.connection, owner, invoice_id, submission, stamp)))
    return fail(AppError::invoice("invoice.ksef.queue.conflict", "invoice already has a different KSeF submission"));
  TRY_STATUS(invoices::invoice_ksef_event_insert(locked.connection, owner, invoice_id, submission.submission_id,
                                                 "QUEUED", submission.status, std::nullopt, stamp));
  return true;
}

}  // namespace

// For a caller that has already looked up the profile; a null one is refused in hand_over_claimed.
// Unlike ksef_queue_invoice_by_id, it does not look for a recorded submission before sending.
Result<bool> ksef_queue_invoice(const AccountServer& server, const std::string& owner, std::int64_t invoice_id,
                                const std::optional<InvoiceSellerProfile>& profile, Clock& clock) {
  auto hand_over = claim_hand_over(owner, invoice_id);
  if (!hand_over) return false;
  return hand_over_claimed(server, owner, invoice_id, profile, clock);
}

Result<bool> ksef_queue_invoice_by_id(const AccountServer& server, std::int64_t invoice_id, Clock& clock) {
  const std::string owner = TRY(account_current_owner(server.database));
  // The submission is looked at under the claim, so that a hand-over that
  // ended meanwhile is seen with its submission recorded.
  auto hand_over = claim_hand_over(owner, invoice_id);
  if (!hand_over) return false;
  std::optional<InvoiceSellerProfile> profile;
  {
    // The block frees this lock before hand_over_claimed takes its own and waits on the network.
    auto locked = TRY(db_lock_connection(server.database, "invoice.ksef.queue.profile_lock"));
    const invoices::SalesInvoice invoice = TRY(invoices::invoice_get_by_id(locked.connection, owner, invoice_id));
    // Already handed over: answered as false, with no request and no error.
    if (invoice.ksef_submission_id) return false;
    if (!invoice.seller_profile_id)
      return fail(AppError::invoice("invoice.ksef.queue.profile_required", "invoice has no seller profile"));
    profile = TRY(invoices::invoice_seller_profile_get(locked.connection, owner, *invoice.seller_profile_id));
    if (!profile) return fail(AppError::invoice("invoice.ksef.queue.profile_missing", "seller profile does not exist"));
  }
  return hand_over_claimed(server, owner, invoice_id, profile, clock);
}

// The returned function owns its copy of the address but only borrows `clock`, which must live as
// long as the function does. A null clock is left to clock_or_system to replace.
invoices::KsefQueue ksef_issue_queue(std::string account_server_url, Clock* clock) {
  return [url = std::move(account_server_url), clock](Database& database, const std::string& owner,
                                                      std::int64_t invoice_id,
                                                      const invoices::IssueSellerProfile& issued) -> Result<bool> {
    std::optional<InvoiceSellerProfile> profile;
    {
      auto locked = TRY(db_lock_connection(database, "invoice.ksef.queue.profile_lock"));
      // Read again by id, because the issued profile passed in is used for nothing but that id. A
      // profile no longer found stays null and is refused later as missing.
      profile = TRY(invoices::invoice_seller_profile_get(locked.connection, owner, issued.id));
    }
    return ksef_queue_invoice(AccountServer{url, database}, owner, invoice_id, profile, clock_or_system(clock));
  };
}

invoices::KsefQueue ksef_issue_queue(const AppContext& context) {
  // Holds the context by reference, so the context must outlive the queue. Address and clock are
  // looked up at each call, not when the queue is made.
  return [&context](Database& database, const std::string& owner, std::int64_t invoice_id,
                    const invoices::IssueSellerProfile& issued) -> Result<bool> {
    return ksef_issue_queue(context.settings.account_server_url, &context.clock())(database, owner, invoice_id, issued);
  };
}

// ---- status sync -----------------------------------------------------------

std::string_view ksef_local_status(const KsefSubmission& submission) {
  if (submission.status == "ACCEPTED") return "ACCEPTED";
  if (submission.status == "REJECTED") return "REJECTED";
  // Any status other than the two final ones counts as still open, including one this code does
  // not know.
  return submission.offline_mode ? "OFFLINE" : "PENDING";
}

// Accepts an optional sign and then digits only: "42", "+42" and "0042" all give 42, while "",
// "-", "4 2" and "42a" give none. A relay document id that is not an invoice number is thereby
// told apart without an error.
std::optional<std::int64_t> ksef_local_document_id(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with its sign so that the most negative value stays in range.
  std::string signed_text = negative ? "-" : "";
  signed_text.append(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // Digits alone can still be too large: 9223372036854775808 is one past the limit and gives none.
  if (error != std::errc{} || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

namespace {

// A submission the relay holds for an invoice that has none recorded: a
// hand-over whose reply never arrived (the process was killed after the relay
// took it, the reply was lost). It is the invoice's own when its idempotency
// key names this invoice and the document stored now; it is then recorded as
// the hand-over would have recorded it. True when adopted.
Result<bool> adopt_handed_over(sqlite3* connection, const std::string& owner, std::int64_t invoice_id,
                               const KsefSubmission& submission, std::string_view idempotency_key, WallTime now_time,
                               std::string_view now) {
  // The closing colon matters: without it, the prefix for invoice 4 would also match a key for
  // invoice 42.
  const std::string prefix = "fa3:" + std::to_string(invoice_id) + ":";
  if (!idempotency_key.starts_with(prefix)) return false;
  const invoices::SalesInvoice invoice = TRY(invoices::invoice_get_by_id(connection, owner, invoice_id));
  // A submission already recorded is never replaced by adoption, and without a seller profile
  // there is no environment to record.
  if (invoice.ksef_submission_id || !invoice.seller_profile_id) return false;
  // A document that cannot be loaded only means "not adopted"; passing the error on would stop the
  // sync for the remaining submissions. A hash that differs means the invoice has changed since it
  // was sent.
  auto document = invoices::invoice_fa3_load(connection, owner, invoice_id);
  if (!document || idempotency_key != prefix + document->hash) return false;
  const auto profile = TRY(invoices::invoice_seller_profile_get(connection, owner, *invoice.seller_profile_id));
  if (!profile) return false;
  // Either side is enough: the invoice's own flag or the relay's record of the submission.
  const bool offline = invoice.ksef_offline_mode || submission.offline_mode;
  invoices::KsefQueuedSubmission queued{submission.id, profile->ksef_environment, offline ? "OFFLINE" : "PENDING",
                                        std::nullopt};
  if (offline) queued.offline_deadline = ksef_offline_deadline(now_time);
  if (!TRY(invoices::ksef_submission_record(connection, owner, invoice_id, queued, now))) return false;
  TRY_STATUS(invoices::invoice_ksef_event_insert(connection, owner, invoice_id, submission.id, "QUEUED", queued.status,
                                                 std::nullopt, now));
  app_log("INFO", "invoice.ksef.sync",
          "submission " + submission.id + " adopted for invoice " + std::to_string(invoice_id));
  return true;
}

}  // namespace

// Runs on a connection the caller has already locked. Keys are matched to submissions by position,
// and a missing or empty key just rules out adoption. The first database error ends the loop,
// leaving later submissions unapplied.
Status ksef_submissions_apply(sqlite3* connection, const std::string& owner,
                              const std::vector<KsefSubmission>& submissions, WallTime now_time,
                              const std::vector<std::string>& idempotency_keys) {
  const std::string now = format_rfc3339_utc(now_time);
  for (std::size_t index = 0; index < submissions.size(); ++index) {
    const KsefSubmission& submission = submissions[index];
    const std::string_view key = index < idempotency_keys.size() ? std::string_view(idempotency_keys[index]) : "";
    const auto invoice_id = ksef_local_document_id(submission.local_document_id);
    if (!invoice_id) continue;
    const std::string_view status = ksef_local_status(submission);
    std::optional<std::string_view> error_code;
    // Shortened to 80 characters, not bytes, so no UTF-8 sequence is split. The event below gets
    // the code in full length.
    if (submission.last_error_code) error_code = utf8_first_chars(*submission.last_error_code, 80);
    const invoices::KsefSubmissionState state{submission.id,
                                              status,
                                              view_of(submission.session_reference_number),
                                              view_of(submission.invoice_reference_number),
                                              view_of(submission.ksef_number),
                                              error_code};
    // False means no invoice took the state, which leads to the adoption attempt. After an
    // adoption the update is repeated, because adopting records only the queued status; an invoice
    // the relay has already accepted thus becomes "ACCEPTED" in the same pass.
    bool updated = TRY(invoices::ksef_submission_state_update(connection, owner, *invoice_id, state, now));
    if (!updated && !key.empty() &&
        TRY(adopt_handed_over(connection, owner, *invoice_id, submission, key, now_time, now)))
      updated = TRY(invoices::ksef_submission_state_update(connection, owner, *invoice_id, state, now));
    // A submission whose invoice is gone (deleted, purged) has no journal to
    // join: it is passed over so that the others are still synchronised.
    if (!updated && !TRY(invoices::ksef_invoice_exists(connection, owner, *invoice_id))) {
      app_log("WARN", "invoice.ksef.sync",
              "submission " + submission.id + " names invoice " + std::to_string(*invoice_id) +
                  ", which is not in the register; passed over");
      continue;
    }
    // Also reached when the invoice exists but did not take the state, for instance because it
    // holds a different submission. The event then still notes what the relay said, with its own
    // status beside the local one.
    TRY_STATUS(invoices::invoice_ksef_event_insert(connection, owner, *invoice_id, submission.id, submission.status,
                                                   status, submission.last_error_code, now));
  }
  return {};
}

// The request is finished before the lock is taken, and one lock then covers the whole list. A
// reply that cannot be parsed ends the sync before any invoice is touched.
Result<std::vector<KsefSubmission>> ksef_submissions_sync(const AccountServer& server, Clock& clock) {
  nlohmann::json reply = TRY(ksef_server_request(server, "GET", kSubmissionsPath));
  // The key each hand-over was sent with, when the relay reports it: beside
  // the records, which carry what the reply passes on.
  std::vector<std::string> idempotency_keys;
  // Must come before the parse below, which moves the reply away.
  if (reply.is_array()) {
    for (const auto& element : reply) {
      const auto key = element.is_object() ? element.find("idempotencyKey") : element.end();
      // An element without a key adds an empty string instead of being skipped; otherwise every
      // later key would sit beside the wrong submission.
      idempotency_keys.push_back(
          element.is_object() && key != element.end() && key->is_string() ? key->get<std::string>() : std::string());
    }
  }
  auto submissions = json::from_owned<std::vector<KsefSubmission>>(std::move(reply));
  if (!submissions) return fail(AppError::invoice("invoice.ksef.submissions.parse", std::move(submissions).error()));
  const std::string owner = TRY(account_current_owner(server.database));
  auto locked = TRY(db_lock_connection(server.database, "invoice.ksef.submissions.lock"));
  TRY_STATUS(ksef_submissions_apply(locked.connection, owner, *submissions, clock.now_utc(), idempotency_keys));
  return std::move(*submissions);
}

// Writes the records in the order received. The idempotency keys are not part of them and so do
// not reach the interface.
void write_ksef_submissions_json(const std::vector<KsefSubmission>& submissions, json::ReplyWriter& out) {
  out.begin_array();
  for (const KsefSubmission& submission : submissions) {
    out.begin_object();
    json::json_map_entry_str(out, "id", submission.id);
    json::json_map_entry_str(out, "localDocumentId", submission.local_document_id);
    json::json_map_entry_str(out, "status", submission.status);
    json::json_entry_bool(out, "offlineMode", submission.offline_mode);
    json::json_map_entry_opt_str(out, "sessionReferenceNumber", submission.session_reference_number);
    json::json_map_entry_opt_str(out, "invoiceReferenceNumber", submission.invoice_reference_number);
    json::json_map_entry_opt_str(out, "ksefNumber", submission.ksef_number);
    json::json_map_entry_opt_str(out, "lastErrorCode", submission.last_error_code);
    out.end_object();
  }
  out.end_array();
}

// ---- UPO archive -----------------------------------------------------------

Status ksef_upo_store(Database& database, std::int64_t invoice_id, std::string_view submission_id,
                      std::string_view upo_xml, Clock& clock) {
  const std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "invoice.ksef.upo.lock"));
  // The limit is in bytes and inclusive: exactly kUpoMaxBytes is stored, one more is refused.
  if (upo_xml.size() > kUpoMaxBytes) return fail(AppError::invoice("invoice.ksef.upo.size", "UPO is too large"));
  const std::string now = format_rfc3339_utc(clock.now_utc());
  // Invoice and submission id are passed together, so a receipt is not filed under an invoice that
  // the update does not match to it; that case is reported as not found.
  if (!TRY(invoices::ksef_upo_update(locked.connection, owner, invoice_id, submission_id, upo_xml, now)))
    return fail(AppError::invoice("invoice.not_found", "invoice not found"));
  TRY_STATUS(invoices::invoice_ksef_event_insert(locked.connection, owner, invoice_id, std::string(submission_id),
                                                 "UPO_ARCHIVED", "ACCEPTED", std::nullopt, now));
  return {};
}

// Checks run from the outside in: reply shape, Base64, UTF-8, then markup. Each later step relies
// on the one before, and the text is returned only when all have passed.
Result<std::string> ksef_upo_document(const nlohmann::json& reply) {
  const auto content = reply.is_object() ? reply.find("contentBase64") : reply.end();
  if (!reply.is_object() || content == reply.end() || !content->is_string())
    return fail(invoice_ksef_invalid_error("server did not return UPO"));
  auto bytes = base64_decode(content->get_ref<const std::string&>(), Base64::standard);
  if (!bytes) return fail(AppError::invoice("invoice.ksef.upo.decode", "invalid Base64 text"));
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return fail(AppError::invoice("invoice.ksef.upo.utf8", "invalid UTF-8 sequence"));
  // Not an XML parse. A plain message such as "not ready" has no "<" and is refused, and so is a
  // document declaring a type or entities, which a later XML reader might otherwise expand. The
  // search is case-sensitive, as XML's keywords are.
  if (text.find('<') == std::string::npos || text.find("<!DOCTYPE") != std::string::npos ||
      text.find("<!ENTITY") != std::string::npos)
    return fail(invoice_ksef_invalid_error("server returned an invalid UPO document"));
  return text;
}

Status ksef_archive_upo(const AccountServer& server, std::string_view submission_id, std::int64_t invoice_id,
                        Clock& clock) {
  // Checked first because the id goes into the path used for both the fetch and the removal.
  const std::string id = TRY(ksef_identifier_check(submission_id));
  const std::string path = std::string(kSubmissionsPath) + "/" + id + "/upo";
  nlohmann::json reply = TRY(ksef_server_request(server, "GET", path));
  const std::string document = TRY(ksef_upo_document(reply));
  // Must succeed before the DELETE: on failure the function returns here, the relay keeps its
  // copy, and the archiving can be tried again.
  TRY_STATUS(ksef_upo_store(server.database, invoice_id, id, document, clock));
  // The receipt is kept here now; the server's copy may go. A failure is
  // logged where it is made and changes nothing.
  (void)ksef_server_request(server, "DELETE", path);
  return {};
}

}  // namespace kx::ksef
