/*
 * Turns the print system's queue records into the sorted printer list for the user. list_printers
 * fetches the records and, only if that worked, the default printer's name, then passes both to
 * printer_infos. That function rates each record through printer_status_of and sorts the result.
 * The rating and sorting work on their arguments alone, so they can be run on invented records.
 */
#include "infrastructure/print_engine/printer_list.h"

#include <algorithm>
#include <cstdio>

#include "db/row.h"
#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_services.h"
#include "platform/print/printer_system.h"
#include "support/unicode.h"

namespace kx {
namespace {

// The IPP printer-state of a stopped queue; 3 is idle and 4 is processing.
constexpr int kPrinterStopped = 5;

// Removes one suffix at most: "media-empty-warning" gives "media-empty". A reason that is nothing
// but a suffix stays whole, so the result is empty only for an empty reason.
std::string_view without_severity(std::string_view reason) {
  for (std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (reason.size() > suffix.size() && reason.ends_with(suffix))
      return reason.substr(0, reason.size() - suffix.size());
  }
  return reason;
}

bool has_reason(const std::vector<std::string>& reasons, std::initializer_list<std::string_view> wanted) {
  return std::any_of(reasons.begin(), reasons.end(), [&](const std::string& reason) {
    std::string_view base = without_severity(reason);
    return std::find(wanted.begin(), wanted.end(), base) != wanted.end();
  });
}

}  // namespace

// The order of the tests is the priority: a stopped queue that reports "media-jam-error" shows the
// jam, not the pause.
PrinterStatus printer_status_of(int state, const std::vector<std::string>& reasons) {
  if (has_reason(reasons, {"offline"})) return {"print_status_offline", true};
  if (has_reason(reasons, {"media-empty", "media-needed"})) return {"print_status_paper_out", false};
  if (has_reason(reasons, {"media-jam"})) return {"print_status_paper_jam", false};
  if (state == kPrinterStopped || has_reason(reasons, {"paused"})) return {"print_status_paused", false};
  // Looks at the raw reasons, since has_reason drops the severity. "cover-open-error" counts as an
  // error here, while "cover-open-warning" leaves the printer ready.
  bool error =
      std::any_of(reasons.begin(), reasons.end(), [](const std::string& reason) { return reason.ends_with("-error"); });
  if (error) return {"print_status_error", false};
  return {"print_status_ready", false};
}

std::vector<PrinterInfo> printer_infos(const std::vector<PrinterRecord>& records,
                                       const std::optional<std::string>& default_printer) {
  struct Sorted {
    PrinterInfo info;
    std::string lowered;
  };
  std::vector<Sorted> sorted;
  for (const auto& record : records) {
    // Names that are not valid UTF-8 are left out as well, so the lower-casing below gets valid
    // text.
    if (record.name.empty() || !is_valid_utf8(record.name)) continue;
    PrinterStatus status = printer_status_of(record.state, record.reasons);
    PrinterInfo info{record.name, default_printer && *default_printer == record.name, status.offline,
                     std::string(status.key), record.queued_jobs};
    // The lower-cased name is kept beside the record, so it is computed once per printer and not
    // in each comparison.
    sorted.push_back({std::move(info), utf8_to_lower(record.name)});
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& left, const Sorted& right) {
    if (left.info.is_default != right.info.is_default) return left.info.is_default;
    return left.lowered < right.lowered;
  });
  std::vector<PrinterInfo> infos;
  infos.reserve(sorted.size());
  for (auto& entry : sorted) infos.push_back(std::move(entry.info));
  return infos;
}

Result<std::vector<PrinterInfo>> list_printers(PrintServices& services) {
  auto records = services.printers->list_printers();
  if (!records) {
    char code[16];
    // Eight hex digits, so 1030 reads 0x00000406. The cast shows a negative code as its unsigned
    // bit pattern.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(records.error().code));
    std::string detail =
        records.error().message.empty() ? std::string(code) : records.error().message + " (" + code + ")";
    return fail(AppError::desktop("desktop.printers.enumerate", std::move(detail)));
  }
  return printer_infos(*records, default_printer_name(services));
}

}  // namespace kx
