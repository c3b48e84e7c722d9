// platform/print/cups_printing.h
//
// The printing seam on CUPS. Printers are the scheduler's destinations
// (cupsGetDests2; the default is the user's, lpoptions and LPDEST included).
// A raster job is one IPP job (cupsCreateDestJob) with one PWG raster
// document (cupsStartDestDocument / cupsFinishDestDocument) whose pages are
// whole sheets of the destination's default medium at its resolution, the
// rendered page placed inside the printable area; colour printers get sRGB,
// others grey or, when they take nothing else, black and white. The PDF road
// hands the file itself to the scheduler, whose filters render it.
//
// Every wait on the scheduler is bounded: connecting, and each read or write
// that makes no progress for `io_timeout`, ends the step with a failure.
#pragma once

#include <chrono>

#include "platform/print/printer_system.h"

namespace kx {

struct CupsLimits {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds io_timeout{30000};
};

class CupsPrinterSystem final : public PrinterSystem {
 public:
  explicit CupsPrinterSystem(CupsLimits limits = {}) : limits_(limits) {}

  std::optional<std::string> default_printer() override;
  std::expected<std::vector<PrinterRecord>, PrinterSystemError> list_printers() override;
  std::expected<std::unique_ptr<PrinterJob>, std::string> open_printer(const std::string& name) override;
  std::expected<void, SubmitError> submit_pdf(const std::optional<std::string>& printer,
                                              const std::filesystem::path& file,
                                              std::string_view document_name) override;
  std::optional<std::string> scheduler_address() override;

 private:
  CupsLimits limits_;
};

// The process's CUPS printers (the scheduler named by CUPS_SERVER, client.conf
// or the local default).
PrinterSystem& cups_printer_system();

}  // namespace kx
