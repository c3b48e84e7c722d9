// infrastructure/print_engine/print_replies.h
//
// Every JSON text that printing writes (the stored settings record and the
// command replies), in one place, on the shared reply writer: compact,
// members in the order given here, strings escaped as JSON requires.
//   settings   {"label":{"printer","copies"},"invoice":{...}}
//   printers   [{"name","isDefault","offline","status","jobs"}]
//   jobs       [{"id","createdAt","kind","document","printer","copies","engine","status","message","reprintable"}]
//   status     {"kind","silent","pdfiumPath","sumatraPath","hint"}
#pragma once

#include <string>
#include <vector>

namespace kx {
namespace json {
class ReplyWriter;
}

struct PrintSettings;
struct PrinterInfo;
struct PrintJobEntry;
struct PrintEngineStatus;

// The shared writer never fails, so neither do these.
std::string print_reply_settings(const PrintSettings& settings);

// The command replies, for write_reply (lib/command_frame.h).
void write_print_settings_reply(const PrintSettings& settings, json::ReplyWriter& out);
void write_printers_reply(const std::vector<PrinterInfo>& printers, json::ReplyWriter& out);
void write_print_jobs_reply(const std::vector<PrintJobEntry>& jobs, json::ReplyWriter& out);
void write_engine_status_reply(const PrintEngineStatus& status, json::ReplyWriter& out);

}  // namespace kx
