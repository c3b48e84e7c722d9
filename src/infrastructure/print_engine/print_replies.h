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

#include <expected>
#include <string>
#include <vector>

namespace kx {

struct PrintSettings;
struct PrinterInfo;
struct PrintJobEntry;
struct PrintEngineStatus;

// Kept fallible for its callers' sake; the shared writer always succeeds.
std::expected<std::string, std::string> print_reply_settings(const PrintSettings& settings);
std::string print_reply_printers(const std::vector<PrinterInfo>& printers);
std::string print_reply_jobs(const std::vector<PrintJobEntry>& jobs);
std::string print_reply_engine_status(const PrintEngineStatus& status);

}  // namespace kx
