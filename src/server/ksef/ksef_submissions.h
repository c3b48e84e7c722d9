// server/ksef/ksef_submissions.h
//
// Handing an issued invoice to the account server's KSeF relay, following
// its submissions, and archiving their UPO receipts. Every step calls the
// server first and changes local rows afterwards, under short holds of the
// database lock that never span a request; the KSeF event journal of each
// invoice (invoice_ksef_events) takes one row per hand-over, per observed
// status and per archived receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/invoices/invoice_issue.h"
#include "domain/invoices/ksef_store.h"
#include "domain/invoices/seller_profiles.h"
#include "server/account/account_request.h"
#include "server/ksef/submission_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
struct AppContext;
}
namespace kx::json {
class ReplyWriter;
}

namespace kx::ksef {

inline constexpr std::string_view kSubmissionsPath = "/api/invoicing/ksef/submissions";
inline constexpr std::size_t kUpoMaxBytes = 2'000'000;

// The offline deadline: `queued_at` + 24 h, whole seconds, "Z"
// (2026-01-31T12:00:00Z).
std::string ksef_offline_deadline(WallTime queued_at);

// Hands the invoice's stored FA(3) document to the relay as a new
// submission and records it on the invoice with its first journal row
// ("QUEUED"). The profile must have a KSeF connection that is "VERIFIED",
// and the invoice's seller NIP (digits only) must equal the profile's. True
// once recorded; false when the invoice has a submission already or another
// hand-over of it is under way in this process (nothing sent).
[[nodiscard]] Result<bool> ksef_queue_invoice(const AccountServer& server, const std::string& owner,
                                              std::int64_t invoice_id,
                                              const std::optional<invoices::InvoiceSellerProfile>& profile,
                                              Clock& clock);

// `queue_invoice_to_ksef`: false when the invoice already has a submission
// (nothing sent), else the hand-over of the invoice's seller profile.
[[nodiscard]] Result<bool> ksef_queue_invoice_by_id(const AccountServer& server, std::int64_t invoice_id, Clock& clock);

// Issuing's hand-off (IssueServices::queue_ksef): reads the profile's KSeF
// columns again and hands the invoice over.
invoices::KsefQueue ksef_issue_queue(std::string account_server_url, Clock* clock = nullptr);
// The same with the account server's address and the clock of the running
// application, read at each hand-off (`context` outlives the queue).
invoices::KsefQueue ksef_issue_queue(const AppContext& context);

// The local status a submission's report gives: "ACCEPTED" and "REJECTED"
// exactly as written, otherwise "OFFLINE" or "PENDING" by its offline mark.
std::string_view ksef_local_status(const KsefSubmission& submission);

// The invoice a submission names: a signed 64-bit decimal ("+42" and "042"
// are 42), none for any other text.
std::optional<std::int64_t> ksef_local_document_id(std::string_view text);

// `list_ksef_submissions`: the relay's list, each matching invoice brought up
// to date and one journal row per submission, in list order under one hold
// of the lock. A submission whose invoice is gone is logged and passed over;
// the others are still synchronised.
[[nodiscard]] Result<std::vector<KsefSubmission>> ksef_submissions_sync(const AccountServer& server, Clock& clock);

// The synchronisation of an already read list on the held connection (the
// body of the sync, for callers that have the list). `idempotency_keys`
// holds, at each submission's position, the key the relay reports it was
// handed over with (empty: none): a submission whose key names an invoice
// that has none recorded and the document stored on it now (a hand-over
// whose reply was lost) is first recorded on it, as the hand-over would have.
[[nodiscard]] Status ksef_submissions_apply(sqlite3* connection, const std::string& owner,
                                            const std::vector<KsefSubmission>& submissions, WallTime now,
                                            const std::vector<std::string>& idempotency_keys = {});

// The reply: each submission with exactly its eight members, in order.
void write_ksef_submissions_json(const std::vector<KsefSubmission>& submissions, json::ReplyWriter& out);

// Stores the UPO text on the invoice carrying the submission and journals
// "UPO_ARCHIVED" (the caller has checked the text).
[[nodiscard]] Status ksef_upo_store(Database& database, std::int64_t invoice_id, std::string_view submission_id,
                                    std::string_view upo_xml, Clock& clock);

// The UPO document of a fetch reply ({"contentBase64"}): strict standard
// Base64, UTF-8, at least one "<" and no document type or entity declaration.
[[nodiscard]] Result<std::string> ksef_upo_document(const nlohmann::json& reply);

// `archive_ksef_upo`: fetch, check, store and journal, then ask the server
// to delete its copy (a failure of that is only logged).
[[nodiscard]] Status ksef_archive_upo(const AccountServer& server, std::string_view submission_id,
                                      std::int64_t invoice_id, Clock& clock);

}  // namespace kx::ksef
