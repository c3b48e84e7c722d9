// domain/invoices/invoice_store.h
//
// The sales invoice store: reading invoices with their lines from
// `sales_invoices` and `sales_invoice_items`, the audit rows every invoice
// change leaves in `commerce_events`, and the stored FA(3) document. Every
// function takes the held connection (the caller owns the Database lock)
// and the owner; every statement filters on the owner.
//
// Stored enumeration texts are parsed back exactly (case-sensitive); an
// unknown text fails the read with Invoice "invoice.model.invalid" and a
// detail naming the stored text, so a list never hides a damaged row.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/invoices/invoice_replies.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::invoices {

// Audit event types of invoices (aggregate_type "INVOICE").
inline constexpr std::string_view kInvoiceDraftSaved = "INVOICE_DRAFT_SAVED";
inline constexpr std::string_view kInvoiceIssued = "INVOICE_ISSUED";
inline constexpr std::string_view kInvoiceFa3Locked = "INVOICE_FA3_LOCKED";
inline constexpr std::string_view kInvoicePaid = "INVOICE_PAID";

// Exact parses of the stored texts; failure: Invoice "invoice.model.invalid"
// with "unknown invoice document type: {}" (and the like) naming the text.
[[nodiscard]] Result<InvoiceDocumentType> invoice_document_type_parse(std::string_view text);
[[nodiscard]] Result<Fa3InvoiceKind> fa3_invoice_kind_parse(std::string_view text);
[[nodiscard]] Result<InvoiceStatus> invoice_status_parse(std::string_view text);
[[nodiscard]] Result<KsefStatus> ksef_status_parse(std::string_view text);
[[nodiscard]] Result<TaxTreatment> tax_treatment_parse(std::string_view text);

// One invoice row as read, before its enumerations are parsed and its
// lines loaded: the record with the five enumeration texts beside it.
struct InvoiceRow {
  SalesInvoice invoice;  // items empty, enumerations at their defaults
  std::string document_type, invoice_kind, status, ksef_status, tax_treatment;
};

// Parses the five enumerations (document type, kind, status, KSeF status,
// tax treatment; the first failure wins) and loads the lines by position.
// Line failures: Database "invoice.items.prepare" / ".query" / ".read".
[[nodiscard]] Result<SalesInvoice> invoice_record_from_row(sqlite3* connection, InvoiceRow row);

// Any status. No row: Invoice "invoice.not_found" ("invoice not found");
// SQL failures: Database "invoice.get.query".
[[nodiscard]] Result<SalesInvoice> invoice_get_by_id(sqlite3* connection, std::string_view owner, std::int64_t id);

// Every invoice of the owner, newest issue date first, then highest id
// (`list_invoices`), each with its lines (one query per invoice), handed to
// `visit` as it is read; the record is valid only during the call. The first
// failing row ends the walk with its failure, so a caller that keeps what it
// was handed must drop it then: no partial list is an answer.
[[nodiscard]] Status invoices_list_each(sqlite3* connection, std::string_view owner,
                                        const std::function<void(const SalesInvoice&)>& visit);
// The number of the owner's invoices; Database "invoice.list.query".
[[nodiscard]] Result<std::int64_t> invoices_count(sqlite3* connection, std::string_view owner);
// The same as one list.
[[nodiscard]] Result<std::vector<SalesInvoice>> invoices_list_load(sqlite3* connection, std::string_view owner);

// The order's live invoice: document type INVOICE, not CANCELLED, newest id
// (`get_invoice_for_order`); none when there is none.
[[nodiscard]] Result<std::optional<SalesInvoice>> invoice_for_order_load(sqlite3* connection, std::string_view owner,
                                                                         std::int64_t order_id);

// The payload of "INVOICE_ISSUED": {"number":"..."} with the number written
// as a JSON string (escaped), never pasted into a template.
std::string invoice_audit_number_payload(std::string_view invoice_number);

// The stored FA(3) document of an ISSUED or PAID invoice.
struct StoredFa3 {
  std::string xml;
  std::string hash;
};
// Every failure (no such issued invoice, a NULL document or hash, SQL) is
// Database "invoice.fa3.load".
[[nodiscard]] Result<StoredFa3> invoice_fa3_load(sqlite3* connection, std::string_view owner, std::int64_t id);

// ISSUED or PAID -> PAID with paid_amount = gross_total and revision + 1,
// and its "INVOICE_PAID" audit row, in one transaction. No such invoice:
// Invoice "invoice.paid.invalid_status".
[[nodiscard]] Status invoice_mark_paid(sqlite3* connection, std::string_view owner, std::int64_t id, WallTime now);

// Deletes a DRAFT (its lines and attachments go with it). Anything else:
// Invoice "invoice.delete.not_draft"; SQL: Database "invoice.delete".
[[nodiscard]] Status invoice_delete_draft(sqlite3* connection, std::string_view owner, std::int64_t id);

}  // namespace kx::invoices
