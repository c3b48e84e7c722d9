#include "infrastructure/print_engine/print_replies.h"

#include <nlohmann/json.hpp>

#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/printer_list.h"

namespace kx {
namespace {

using Ordered = nlohmann::ordered_json;

Ordered optional_text(const std::optional<std::string>& text) { return text ? Ordered(*text) : Ordered(nullptr); }

Ordered target_json(const PrintTarget& target) {
  Ordered object = Ordered::object();
  object["printer"] = optional_text(target.printer);
  object["copies"] = target.copies;
  return object;
}

// Texts from outside (printer names, file names) are UTF-8 by the time they
// get here; should one not be, it is written with replacement characters
// rather than lost.
std::string lenient(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

}  // namespace

std::expected<std::string, std::string> print_reply_settings(const PrintSettings& settings) {
  Ordered object = Ordered::object();
  object["label"] = target_json(settings.label);
  object["invoice"] = target_json(settings.invoice);
  try {
    return object.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string print_reply_printers(const std::vector<PrinterInfo>& printers) {
  Ordered list = Ordered::array();
  for (const auto& printer : printers) {
    Ordered object = Ordered::object();
    object["name"] = printer.name;
    object["isDefault"] = printer.is_default;
    object["offline"] = printer.offline;
    object["status"] = printer.status;
    object["jobs"] = printer.jobs;
    list.push_back(std::move(object));
  }
  return lenient(list);
}

std::string print_reply_jobs(const std::vector<PrintJobEntry>& jobs) {
  Ordered list = Ordered::array();
  for (const auto& job : jobs) {
    Ordered object = Ordered::object();
    object["id"] = job.id;
    object["createdAt"] = job.created_at;
    object["kind"] = job.kind;
    object["document"] = job.document;
    object["printer"] = optional_text(job.printer);
    object["copies"] = job.copies;
    object["engine"] = optional_text(job.engine);
    object["status"] = job.status;
    object["message"] = optional_text(job.message);
    object["reprintable"] = job.reprintable;
    list.push_back(std::move(object));
  }
  return lenient(list);
}

std::string print_reply_engine_status(const PrintEngineStatus& status) {
  Ordered object = Ordered::object();
  object["kind"] = std::string(print_engine_kind_text(status.kind));
  object["silent"] = status.silent;
  object["pdfiumPath"] = optional_text(status.raster_library);
  object["sumatraPath"] = optional_text(status.print_system);
  object["hint"] = std::string(status.hint);
  return lenient(object);
}

}  // namespace kx
