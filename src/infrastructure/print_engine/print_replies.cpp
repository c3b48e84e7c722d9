#include "infrastructure/print_engine/print_replies.h"

#include "domain/print_replies/print_replies.h"
#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/printer_list.h"
#include "support/json/reply_writer.h"

namespace kx {

std::expected<std::string, std::string> print_reply_settings(const PrintSettings& settings) {
  return print_replies::print_settings_json_text(settings);
}

std::string print_reply_printers(const std::vector<PrinterInfo>& printers) {
  json::ReplyWriter out(64 + printers.size() * 96);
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
  return out.take();
}

std::string print_reply_jobs(const std::vector<PrintJobEntry>& jobs) {
  json::ReplyWriter out(64 + jobs.size() * 224);
  out.begin_array();
  for (const auto& job : jobs) {
    out.begin_object();
    json::json_entry_i64(out, "id", job.id);
    json::json_map_entry_str(out, "createdAt", job.created_at);
    json::json_map_entry_str(out, "kind", job.kind);
    json::json_map_entry_str(out, "document", job.document);
    json::json_map_entry_opt_str(out, "printer", job.printer);
    json::json_entry_i64(out, "copies", job.copies);
    json::json_map_entry_opt_str(out, "engine", job.engine);
    json::json_map_entry_str(out, "status", job.status);
    json::json_map_entry_opt_str(out, "message", job.message);
    json::json_entry_bool(out, "reprintable", job.reprintable);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

std::string print_reply_engine_status(const PrintEngineStatus& status) {
  json::ReplyWriter out(256);
  out.begin_object();
  json::json_map_entry_str(out, "kind", print_engine_kind_text(status.kind));
  json::json_entry_bool(out, "silent", status.silent);
  json::json_map_entry_opt_str(out, "pdfiumPath", status.raster_library);
  json::json_map_entry_opt_str(out, "sumatraPath", status.print_system);
  json::json_map_entry_str(out, "hint", status.hint);
  out.end_object();
  return out.take();
}

}  // namespace kx
