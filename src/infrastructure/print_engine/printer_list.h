// infrastructure/print_engine/printer_list.h
//
// The printers the user can print to, default first, each with one status
// key that the interface translates. Read from the print system once per
// call; nothing is cached.
//
// Status from the print system's state and reasons (a reason's severity
// suffix "-error", "-warning" or "-report" is ignored), the first that
// applies:
//   offline                 -> "print_status_offline"   (and "offline": true)
//   media-empty/-needed     -> "print_status_paper_out"
//   media-jam               -> "print_status_paper_jam"
//   stopped queue, paused   -> "print_status_paused"
//   any other "-error"      -> "print_status_error"
//   else                    -> "print_status_ready"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx {

struct PrintServices;
struct PrinterRecord;

struct PrinterInfo {
  std::string name;
  bool is_default = false;
  bool offline = false;
  std::string status;
  int jobs = 0;
  bool operator==(const PrinterInfo&) const = default;
};

struct PrinterStatus {
  std::string_view key;
  bool offline = false;
};

PrinterStatus printer_status_of(int state, const std::vector<std::string>& reasons);

// The records as the interface gets them: unnamed ones left out, the default
// first, then by lower-cased name (byte order of the lower-cased UTF-8);
// equal names keep the print system's order.
std::vector<PrinterInfo> printer_infos(const std::vector<PrinterRecord>& records,
                                       const std::optional<std::string>& default_printer);

// Fails with "desktop.printers.enumerate" when the print system cannot list.
[[nodiscard]] Result<std::vector<PrinterInfo>> list_printers(PrintServices& services);

}  // namespace kx
