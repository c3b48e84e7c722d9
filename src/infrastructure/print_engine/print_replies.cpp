/*
 * Turns print settings, printers, journal rows and the engine status into JSON. Settings are
 * handed to the shared print_replies writers, while the other replies are built here member by
 * member on the caller's writer. Every begin call needs its matching end call, and the key texts
 * are what the reader of the reply looks up, so they change only together with it.
 */
#include "infrastructure/print_engine/print_replies.h"

#include "domain/print_replies/print_replies.h"
#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/printer_list.h"
#include "support/json/reply_writer.h"

namespace kx {

// print_settings_save stores this text through print_settings_to_json, so read_print_settings_text
// must be able to read whatever it produces.
std::string print_reply_settings(const PrintSettings& settings) {
  return print_replies::print_settings_json_text(settings);
}

void write_print_settings_reply(const PrintSettings& settings, json::ReplyWriter& out) {
  print_replies::write_print_settings_json(settings, out);
}

void write_printers_reply(const std::vector<PrinterInfo>& printers, json::ReplyWriter& out) {
  // The array is opened outside the loop, so an empty list still gives a complete [] reply.
  out.begin_array();
  for (const auto& printer : printers) {
    out.begin_object();
    json::json_map_entry_str(out, "name", printer.name);
    json::json_entry_bool(out, "isDefault", printer.is_default);
    json::json_entry_bool(out, "offline", printer.offline);
    json::json_map_entry_str(out, "status", printer.status);
    json::json_entry_i64(out, "jobs", printer.jobs);
    out.end_object();
  }
  out.end_array();
}

void write_print_jobs_reply(const std::vector<PrintJobEntry>& jobs, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& job : jobs) {
    out.begin_object();
    json::json_entry_i64(out, "id", job.id);
    json::json_map_entry_str(out, "createdAt", job.created_at);
    json::json_map_entry_str(out, "kind", job.kind);
    json::json_map_entry_str(out, "document", job.document);
    // Printer, engine and message are passed on as optionals, so a missing value stays distinct
    // from an empty string. A failed attempt, for example, has no engine to report.
    json::json_map_entry_opt_str(out, "printer", job.printer);
    json::json_entry_i64(out, "copies", job.copies);
    json::json_map_entry_opt_str(out, "engine", job.engine);
    json::json_map_entry_str(out, "status", job.status);
    json::json_map_entry_opt_str(out, "message", job.message);
    json::json_entry_bool(out, "reprintable", job.reprintable);
    out.end_object();
  }
  out.end_array();
}

// The keys pdfiumPath and sumatraPath carry raster_library and print_system; the two sides differ
// in name, so match them by this mapping.
void write_engine_status_reply(const PrintEngineStatus& status, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "kind", print_engine_kind_text(status.kind));
  json::json_entry_bool(out, "silent", status.silent);
  json::json_map_entry_opt_str(out, "pdfiumPath", status.raster_library);
  json::json_map_entry_opt_str(out, "sumatraPath", status.print_system);
  json::json_map_entry_str(out, "hint", status.hint);
  out.end_object();
}

}  // namespace kx
