// infrastructure/print_engine/test_page.h
//
// The test sheet: a one-page A4 PDF written byte by byte (no PDF library)
// with a title, the printer, the profile, the local date and time, a closing
// sentence and a frame, in the standard Helvetica font (WinAnsiEncoding, not
// embedded). It goes through the spool folder, the engine and the journal
// like any document, always as one copy on the printer named on the sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

class Database;
struct PrintServices;
enum class PrintProfile : std::uint8_t;

inline constexpr std::string_view kTestPageName = "strona-testowa.pdf";

// Every "(", ")", "\" and every character outside ASCII becomes "." (one
// per character), so the text is safe inside a PDF string.
std::string pdf_text_sanitize(std::string_view text);

// The whole file for the printer text, the profile and the local time text
// ("%Y-%m-%d %H:%M:%S").
std::string test_page_pdf(std::string_view printer_text, PrintProfile profile, std::string_view local_time);

// The body of `print_test_page`: the printer text is the trimmed
// `printer_name`, else the profile's printer, else the default printer, else
// "-" (which then reaches the engine as a printer name).
[[nodiscard]] Status print_test_page(PrintServices& services, Database& database,
                                     const std::optional<std::string>& printer_name,
                                     const std::optional<std::string>& kind);

}  // namespace kx
