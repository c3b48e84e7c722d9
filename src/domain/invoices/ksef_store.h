// domain/invoices/ksef_store.h
//
// The statements the KSeF exchange writes on sales invoices: recording a new
// submission, bringing an invoice up to date with what the account server
// reports of it, and storing its UPO receipt. Each runs one statement on the
// caller's held connection and opens no transaction; the journal rows go
// through invoice_audit.h, the reads through invoice_store.h and
// seller_profiles.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "support/app_error.h"

namespace kx::invoices {

// A new submission on an ISSUED or PAID invoice that has none yet (or this
// one): submission id, environment, status, deadline, error code cleared,
// revision + 1. False when no row matched. Failure: Database "invoice.ksef.queue".
struct KsefQueuedSubmission {
  std::string submission_id;
  std::string environment;
  std::string status;  // "PENDING" or "OFFLINE"
  std::optional<std::string> offline_deadline;
};
[[nodiscard]] Result<bool> ksef_submission_record(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                                  const KsefQueuedSubmission& submission, std::string_view now);

// What the server reports of a submission, on the invoice that carries it:
// the status, the references and number filled in or replaced (never
// cleared), the error code replaced, revision + 1. False when no invoice of
// the owner with that id carries that submission. Failure: Database
// "invoice.ksef.sync".
struct KsefSubmissionState {
  std::string_view submission_id;
  std::string_view status;
  std::optional<std::string_view> session_reference;
  std::optional<std::string_view> invoice_reference;
  std::optional<std::string_view> ksef_number;
  std::optional<std::string_view> error_code;  // already cut by the caller
};
[[nodiscard]] Result<bool> ksef_submission_state_update(sqlite3* connection, std::string_view owner,
                                                        std::int64_t invoice_id, const KsefSubmissionState& state,
                                                        std::string_view now);

// Whether the owner has an invoice of that id. Failure: Database
// "invoice.get.query".
[[nodiscard]] Result<bool> ksef_invoice_exists(sqlite3* connection, std::string_view owner, std::int64_t id);

// The UPO text on the invoice that carries the submission (and updated_at).
// False when none does. Failure: Database "invoice.ksef.upo.store".
[[nodiscard]] Result<bool> ksef_upo_update(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                           std::string_view submission_id, std::string_view upo_xml,
                                           std::string_view now);

}  // namespace kx::invoices
