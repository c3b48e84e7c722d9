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
#include "lib/router.h"

namespace kx {
namespace {

constexpr const char* kNull = "null";

// The registered database; commands run only after the set-up step made it.
Result<Database*> database_of(AppContext& context) {
  if (!context.database)
    return fail(app_error_new(AppErrorKey::Database, "desktop.printer.database_lock", "the database is not open"));
  return context.database.get();
}

CommandReply null_or_error(const Status& status) {
  return status ? CommandReply::success(kNull) : CommandReply::from_error(status.error());
}

}  // namespace

void register_printing_commands(Router& router) { register_printing_commands(router, print_services_system()); }

void register_printing_commands(Router& router, PrintServices& services) {
  router.quick("list_printers", [&services](AppContext&, const CommandArgs&) {
    auto printers = OK_OR_REPLY(list_printers(services));
    return CommandReply::success(print_reply_printers(printers));
  });

  router.quick("print_label", [&services](AppContext& context, const CommandArgs& args) {
    auto pdf_path = ARG(args.text("pdfPath"));
    auto kind = ARG(args.optional_text("kind"));
    auto printer_name = ARG(args.optional_text("printerName"));
    Database* database = OK_OR_REPLY(database_of(context));
    return null_or_error(print_label(services, *database, pdf_path, kind, printer_name));
  });

  router.quick("print_invoice_pdf", [&services](AppContext& context, const CommandArgs& args) {
    auto pdf_bytes = ARG(args.byte_list("pdfBytes"));
    auto file_name = ARG(args.text("fileName"));
    auto printer_name = ARG(args.optional_text("printerName"));
    Database* database = OK_OR_REPLY(database_of(context));
    return null_or_error(print_invoice_pdf(services, *database, pdf_bytes, file_name, printer_name));
  });

  router.quick("print_test_page", [&services](AppContext& context, const CommandArgs& args) {
    auto printer_name = ARG(args.optional_text("printerName"));
    auto kind = ARG(args.optional_text("kind"));
    Database* database = OK_OR_REPLY(database_of(context));
    return null_or_error(print_test_page(services, *database, printer_name, kind));
  });

  router.quick("print_engine_status", [&services](AppContext&, const CommandArgs&) {
    return CommandReply::success(print_reply_engine_status(print_engine_status(services)));
  });

  router.quick("get_print_settings", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context));
    auto settings = OK_OR_REPLY(print_settings_load(*database));
    auto text = OK_OR_REPLY(print_settings_to_json(settings));
    return CommandReply::success(std::move(text));
  });

  router.quick("save_print_settings", [](AppContext& context, const CommandArgs& args) {
    auto settings = ARG(args.record<PrintSettings>("settings", read_print_settings));
    Database* database = OK_OR_REPLY(database_of(context));
    auto saved = OK_OR_REPLY(print_settings_save(*database, settings));
    auto text = OK_OR_REPLY(print_settings_to_json(saved));
    return CommandReply::success(std::move(text));
  });

  router.quick("list_print_jobs", [](AppContext& context, const CommandArgs& args) {
    auto limit = ARG(args.optional_unsigned_integer("limit"));
    Database* database = OK_OR_REPLY(database_of(context));
    auto jobs = OK_OR_REPLY(list_print_jobs(*database, limit));
    return CommandReply::success(print_reply_jobs(jobs));
  });

  router.quick("reprint_job", [&services](AppContext& context, const CommandArgs& args) {
    auto job_id = ARG(args.integer("jobId"));
    Database* database = OK_OR_REPLY(database_of(context));
    return null_or_error(reprint_job(services, *database, job_id));
  });
}

}  // namespace kx
