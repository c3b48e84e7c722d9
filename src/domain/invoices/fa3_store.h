// domain/invoices/fa3_store.h
//
// Storing an issued invoice's FA(3) document with its hash, once: after the
// first store they never change. Runs on the caller's held connection and on
// whatever transaction it has open (issuing stores inside its own, so an
// invoice is never issued without its document).
#pragma once

#include <cstdint>
#include <string_view>

#include <sqlite3.h>

#include "support/app_error.h"

namespace kx::invoices {

// For an ISSUED or PAID invoice of the owner: a stored hash that differs
// fails with Invoice "invoice.fa3.immutable"; otherwise the document and the
// hash are written where none is stored yet, revision + 1, updated_at =
// `now`, and an "INVOICE_FA3_LOCKED" audit row. No such invoice (also a
// draft): Invoice "invoice.not_found". SQL failures: Database
// "invoice.fa3.lookup", "invoice.fa3.store".
[[nodiscard]] Status fa3_store_once(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                    std::string_view document, std::string_view hash, std::string_view now);

}  // namespace kx::invoices
