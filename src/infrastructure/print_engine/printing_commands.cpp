/*
 * Connects the printing command names to the functions that do the work. Each handler takes the
 * same path: read the arguments, fetch the database if the work needs one, call one function and
 * turn its Result into a reply. Arguments are read before the database is asked for, so a bad
 * argument is answered first. The handlers keep no state of their own; those that print or query
 * printers hold a reference to the shared services.
 */
#include "infrastructure/print_engine/printing_commands.h"

#include "db/database.h"
#include "infrastructure/print_engine/print_documents.h"
#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_replies.h"
#include "infrastructure/print_engine/print_services.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/printer_list.h"
#include "infrastructure/print_engine/test_page.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"

namespace kx {
namespace {

// Every printing command answers a missing database under this event.
constexpr std::string_view kDatabaseEvent = "desktop.printer.database_lock";

}  // namespace

void register_printing_commands(Router& router) { register_printing_commands(router, print_services_system()); }

// The lambdas capture services by reference and run long after this function has returned, which
// is why the object must outlive the router.
void register_printing_commands(Router& router, PrintServices& services) {
  router.quick("list_printers", [&services](AppContext&, const CommandArgs&) {
    return write_reply(list_printers(services), write_printers_reply);
  });

  // An absent kind or printer name is passed on as absent, so print_label makes the choice and not
  // this handler.
  router.quick("print_label", [&services](AppContext& context, const CommandArgs& args) {
    auto pdf_path = ARG(args.text("pdfPath"));
    auto kind = ARG(args.optional_text("kind"));
    auto printer_name = ARG(args.optional_text("printerName"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return null_reply(print_label(services, *database, pdf_path, kind, printer_name));
  });

  router.quick("print_invoice_pdf", [&services](AppContext& context, const CommandArgs& args) {
    // The document arrives as bytes within the arguments, where print_label receives a path.
    auto pdf_bytes = ARG(args.byte_list("pdfBytes"));
    auto file_name = ARG(args.text("fileName"));
    auto printer_name = ARG(args.optional_text("printerName"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return null_reply(print_invoice_pdf(services, *database, pdf_bytes, file_name, printer_name));
  });

  router.quick("print_test_page", [&services](AppContext& context, const CommandArgs& args) {
    auto printer_name = ARG(args.optional_text("printerName"));
    auto kind = ARG(args.optional_text("kind"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    // The printer comes before the kind here, the reverse of print_label. Both have the same type,
    // so the compiler would not notice a swap.
    return null_reply(print_test_page(services, *database, printer_name, kind));
  });

  router.quick("print_engine_status", [&services](AppContext&, const CommandArgs&) {
    // The status is wrapped in a Result so that it can go through the same write_reply as the
    // commands that can fail.
    return write_reply(Result<PrintEngineStatus>(print_engine_status(services)), write_engine_status_reply);
  });

  router.quick("get_print_settings", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_reply(print_settings_load(*database), write_print_settings_reply);
  });

  router.quick("save_print_settings", [](AppContext& context, const CommandArgs& args) {
    // The reader refuses a wrong type or a number outside 0 to 65535, whereas a readable value
    // beyond the profile's limits is adjusted on saving. Copies of 70000 fail here; copies of 50
    // are stored as 20, and the reply shows the 20.
    auto settings = ARG(args.record<PrintSettings>("settings", read_print_settings));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_reply(print_settings_save(*database, settings), write_print_settings_reply);
  });

  router.quick("list_print_jobs", [](AppContext& context, const CommandArgs& args) {
    // An absent limit is handed on as absent; no default is set here.
    auto limit = ARG(args.optional_unsigned_integer("limit"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_reply(list_print_jobs(*database, limit), write_print_jobs_reply);
  });

  router.quick("reprint_job", [&services](AppContext& context, const CommandArgs& args) {
    auto job_id = ARG(args.integer("jobId"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return null_reply(reprint_job(services, *database, job_id));
  });
}

}  // namespace kx
