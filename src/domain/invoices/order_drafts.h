// domain/invoices/order_drafts.h
//
// Invoice drafts from orders: one stored marketplace order (its invoice-
// request, buyer, delivery and payment rows, its lines with the VAT rate of
// the matching offer) and the seller's active profile turned into a
// prefilled `SaveInvoiceInput`. Nothing is stored: the draft becomes an
// invoice only when the interface sends it back to `save_invoice`. An order
// that already has a live invoice (document type INVOICE, not CANCELLED)
// gets no draft.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "domain/invoices/invoice_drafts.h"
#include "support/app_error.h"
#include "support/json/reply_writer.h"
#include "support/time.h"

namespace kx::invoices {

// The draft of order `order_id` of the owner on the held connection; dates
// are the local dates of `now` (issue today, due in 14 days).
[[nodiscard]] Result<SaveInvoiceInput> invoice_draft_from_order(sqlite3* connection, std::string_view owner,
                                                                std::int64_t order_id, WallTime now);

// The input's JSON form: its 56 keys in declaration order, null for absent
// values, the lines with their 12 keys.
void write_save_invoice_input_json(const SaveInvoiceInput& input, json::ReplyWriter& out);

}  // namespace kx::invoices
