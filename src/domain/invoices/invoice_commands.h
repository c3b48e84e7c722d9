// domain/invoices/invoice_commands.h
//
// Invoicing's quick commands, run on the calling (event-loop) thread:
// list_invoices, get_invoice_for_order, list_invoice_seller_profiles,
// save_invoice_seller_profile, delete_invoice_seller_profile, save_invoice,
// invoice_draft_from_order, create_invoice_correction, mark_invoice_paid,
// delete_invoice_draft, get_invoice_fa3_xml. Each reads the signed-in owner
// first, takes the Database lock once for all its statements under its own
// key and releases it before its reply is written. Failures reach the
// interface as "i18n:" and the code.
#pragma once

#include "domain/invoices/invoice_drafts.h"

namespace kx {
class Router;

// `draft_check` runs inside every draft save (save_invoice and
// create_invoice_correction) after the header checks and before the
// transaction: the FA(3) schema's checks of a draft plug in here.
void register_invoice_commands(Router& router, invoices::InvoiceDraftCheck draft_check = {});
}  // namespace kx
