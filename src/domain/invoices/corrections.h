// domain/invoices/corrections.h
//
// Corrections of issued invoices: a new DRAFT of document type CORRECTION
// that points to the corrected invoice, copies its parties, dates, currency,
// payment terms and settings (the seller data as stored on it, not the
// current profile), and reverses each of its lines. It is stored through
// the save core (invoice_drafts.h), so it passes the same header checks and
// leaves the same audit row as any draft. The corrected invoice is not
// touched; several corrections of one invoice may exist side by side.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/invoices/invoice_drafts.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::invoices {

// Each stored line with its quantity and amounts negated (unit net price,
// discount and texts unchanged), in line order.
std::vector<InvoiceDraftLine> correction_lines_reversed(std::span<const SalesInvoiceItem> items);

// VAT, KOR, UPR -> KOR; ZAL, KOR_ZAL -> KOR_ZAL; ROZ, KOR_ROZ -> KOR_ROZ.
Fa3InvoiceKind correction_kind_of(Fa3InvoiceKind corrected);

// Checks the reason (Invoice "invoice.correction.reason"), loads the ISSUED
// or PAID invoice (else "invoice.correction.original_status") and stores its
// correction dated `now`'s local date; the new invoice's id.
[[nodiscard]] Result<std::int64_t> invoice_correction_create(sqlite3* connection, std::string_view owner,
                                                             std::int64_t original_id, std::string_view reason,
                                                             WallTime now, const InvoiceDraftCheck& check = {});

}  // namespace kx::invoices
