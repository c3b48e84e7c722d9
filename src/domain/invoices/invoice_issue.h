// domain/invoices/invoice_issue.h
//
// Issuing a draft sales invoice: checks against its seller profile, a dry
// run of its FA(3) document, then one transaction that takes the next number
// of its bucket (seller profile, calendar month of the issue date, series:
// the profile's prefix, "KOR-" before it for the correction kinds), marks
// the invoice ISSUED, writes the audit row, builds the final document and
// stores it with its hash. All or nothing: a failure anywhere rolls the
// number back with the rest, so an invoice is never ISSUED without its
// document and a failed issue consumes no number. Then, without the
// database lock, a profile with a verified KSeF connection hands the invoice
// to the KSeF queue; a queue failure only adds a warning to the reply.
//
// What issuing reads of other parts of invoicing comes through
// `IssueServices`, so the invoice register can be plugged in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "domain/invoices/invoice_replies.h"
#include "support/app_error.h"
#include "support/json/reply_writer.h"
#include "support/time.h"

namespace kx {
class Database;
class Router;
}  // namespace kx

namespace kx::invoices {

// What issuing needs of a seller profile.
struct IssueSellerProfile {
  std::string id;
  std::string nip;               // ten digits as the profile stores them
  std::string numbering_prefix;  // "FV" by default
  std::optional<std::string> ksef_connection_id;
  std::string ksef_connection_status;  // "VERIFIED" once the connection is verified
  bool operator==(const IssueSellerProfile&) const = default;
};

// Loads one invoice of the owner with its lines (any status); no such
// invoice: Invoice "invoice.not_found". Runs on the held connection, inside
// issuing's transaction for the final document.
using InvoiceLoader = std::function<Result<SalesInvoice>(sqlite3*, const std::string& owner, std::int64_t id)>;
// Loads one seller profile of the owner; none when it does not exist.
using SellerProfileLoader =
    std::function<Result<std::optional<IssueSellerProfile>>(sqlite3*, const std::string& owner, const std::string& id)>;
// Queues an issued invoice for KSeF (takes the database lock itself): true
// when the submission was recorded.
using KsefQueue = std::function<Result<bool>(Database&, const std::string& owner, std::int64_t invoice_id,
                                             const IssueSellerProfile& profile)>;

struct IssueServices {
  InvoiceLoader load_invoice;
  SellerProfileLoader load_profile;  // empty: invoice_issue_profile_get
  KsefQueue queue_ksef;              // empty: no KSeF queue in this build (a verified profile gets the warning)
  Clock* clock = nullptr;            // empty: the system clock
};

// The profile's columns from invoice_seller_profiles. SQL failure: Database
// "invoice.profile.get".
[[nodiscard]] Result<std::optional<IssueSellerProfile>> invoice_issue_profile_get(sqlite3* connection,
                                                                                  const std::string& owner,
                                                                                  const std::string& id);

// A KSeF connection id and the status exactly "VERIFIED".
bool seller_profile_ksef_ready(const IssueSellerProfile& profile);

// "{series}/{yyyy}/{mm}/{value:04}"; from 10000 on all digits.
std::string invoice_number_text(std::string_view series, int year, unsigned month, std::int64_t value);

// The numbering transaction (the caller holds the lock): the invoice must be
// a DRAFT; number, status, issue time, audit row, final document and its
// store commit together. Gives the new number.
[[nodiscard]] Result<std::string> invoice_issue_and_number(sqlite3* connection, const std::string& owner,
                                                           std::int64_t invoice_id, const IssueServices& services);

struct IssueInvoiceResult {
  std::string invoice_number;
  std::string ksef_status;                  // "PENDING" or "NOT_SENT"
  std::optional<std::string> warning_code;  // "KSEF_QUEUE_FAILED"
  bool operator==(const IssueInvoiceResult&) const = default;
};
// {"invoiceNumber":…,"ksefStatus":…,"warningCode":…|null}
void write_issue_invoice_result_json(const IssueInvoiceResult& result, json::ReplyWriter& out);

// The whole of issuing for a resolved owner (the body of `issue_invoice`).
[[nodiscard]] Result<IssueInvoiceResult> invoice_issue(Database& database, const std::string& owner,
                                                       std::int64_t invoice_id, const IssueServices& services);

// Registers `issue_invoice` (a task; argument `id`) with these services.
void register_invoice_issue_commands(Router& router, IssueServices services);

}  // namespace kx::invoices
