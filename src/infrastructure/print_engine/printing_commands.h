// infrastructure/print_engine/printing_commands.h
//
// The nine printing commands, all quick (they run on the event-loop thread
// and reply when done): list_printers, print_label, print_invoice_pdf,
// print_test_page, print_engine_status, get_print_settings,
// save_print_settings, list_print_jobs, reprint_job. A failure replies with
// the AppError's interface text.
#pragma once

#include <memory>

namespace kx {

class Router;
struct PrintServices;

// With the application's printing services (CUPS, xdg-open, XDG cache).
void register_printing_commands(Router& router);
// With the given services, which must outlive the router (tests).
void register_printing_commands(Router& router, PrintServices& services);

}  // namespace kx
