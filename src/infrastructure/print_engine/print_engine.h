// infrastructure/print_engine/print_engine.h
//
// The print engine: puts one PDF file on paper on one named printer. Three
// roads, tried in order:
//   1. "pdfium" — the program renders every page itself (poppler) at the
//      printer's resolution, fitted and centred into the printable area, and
//      sends the pages as one raster job (CUPS). No window appears.
//   2. "sumatra" — the PDF file itself handed to the print system, one job
//      per copy, its filters rendering it (also silent).
//   3. "system_viewer" — the file opened in the desktop's viewer; the user
//      prints from there.
// The road names are the stored and reported texts; callers and the
// journal rely on them, whatever program really runs behind each road.
//
// Road 1 failing at any step is logged (WARN) and road 2 or 3 runs on the
// same file; a started raster job is cancelled first, so the printer never
// gets part of the document and then all of it again. A page that cannot be
// loaded or rendered is such a failure (never silently left out).
//
// Runs synchronously on the caller's thread; rendering is serialised
// process-wide. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

struct PrintServices;

enum class PrintEngineKind : std::uint8_t { Pdfium = 0, Sumatra = 1, SystemViewer = 2 };

// "pdfium", "sumatra", "system_viewer".
std::string_view print_engine_kind_text(PrintEngineKind kind);

inline constexpr std::uint32_t kMaxEngineCopies = 50;

// Interface codes (AppError::notice) of the failures that say what is
// missing: no printer named and no default one (the raster road, or the
// print system refusing for that reason); the named printer refusing the
// document; neither a print system nor a PDF viewer. A print system that
// does not answer keeps the kind's code (trying again may help).
inline constexpr std::string_view kPrintNoPrinterNotice = "err_print_no_printer";
inline constexpr std::string_view kPrintPrinterRefusedNotice = "err_print_printer_refused";
inline constexpr std::string_view kPrintNoViewerNotice = "err_print_no_viewer";

// `printer_name`: trimmed; empty counts as absent, and absent means the
// default printer. `copies`: 0 counts as 1, above 50 as 50. The failure is
// that of the last road tried.
[[nodiscard]] Result<PrintEngineKind> print_pdf_file(PrintServices& services, const std::filesystem::path& pdf_path,
                                                     const std::optional<std::string>& printer_name,
                                                     std::uint32_t copies);

// Roads 2 and 3. `printer_name` goes to the print system as given
// (untrimmed) when it is not blank; `copies` is already normalised.
[[nodiscard]] Result<PrintEngineKind> print_pdf_fallback(PrintServices& services, const std::filesystem::path& pdf_path,
                                                         const std::optional<std::string>& printer_name,
                                                         std::uint32_t copies);

// The user's default printer, when one is named.
std::optional<std::string> default_printer_name(PrintServices& services);

// What a print would do now (the reply of `print_engine_status`).
struct PrintEngineStatus {
  PrintEngineKind kind = PrintEngineKind::SystemViewer;
  bool silent = false;
  std::optional<std::string> raster_library;  // "pdfiumPath": the page renderer's library
  std::optional<std::string> print_system;    // "sumatraPath": the print system's address
  std::string_view hint;                      // "print_engine_hint_ok" / "_sumatra" / "_none"
};

PrintEngineStatus print_engine_status(PrintServices& services);

}  // namespace kx
