// domain/invoices/invoice_draft_check.h
//
// The FA(3) check of a draft being saved: the draft as the invoice it would
// become (header, priced lines and their totals), checked by
// fa3_check_invoice_for_save, so a draft the official schema would refuse
// is refused when it is saved, not only when it is issued.
#pragma once

#include "domain/invoices/invoice_drafts.h"
#include "domain/invoices/invoice_replies.h"
#include "support/time.h"

namespace kx::invoices {

SalesInvoice invoice_draft_as_sales_invoice(const InvoiceDraft& draft);

// The check handed to register_invoice_commands; `clock` stamps the
// document's creation time (null: the system clock).
InvoiceDraftCheck fa3_invoice_draft_check(Clock* clock = nullptr);

}  // namespace kx::invoices
