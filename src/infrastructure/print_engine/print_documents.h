// infrastructure/print_engine/print_documents.h
//
// Printing a document with a profile: the bodies of `print_label` (a PDF
// file on disk, e.g. a saved shipping label) and `print_invoice_pdf` (PDF
// bytes made by the interface), and the step they share with the reprint.
// Each copies the document into the spool folder first, prints the spool
// copy with the profile's saved printer and copies, and journals the
// attempt. A failure before the engine runs leaves no journal row; every
// attempt that reaches the engine leaves exactly one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

class Database;
struct PrintServices;
enum class PrintProfile : std::uint8_t;

inline constexpr std::size_t kMaxInvoicePdfBytes = 20971520;  // 20 MiB

// The printer: `printer_override` trimmed when not blank, else the
// profile's (absent: the default printer). The copies: the profile's.
[[nodiscard]] Status print_with_profile(PrintServices& services, Database& database, PrintProfile profile,
                                        std::string_view document_name, const std::filesystem::path& spool_path,
                                        const std::optional<std::string>& printer_override);

// A label path that names no file fails with this interface code
// (AppError::notice): the file was moved or removed.
inline constexpr std::string_view kPrintFileMissingNotice = "err_print_file_missing";

[[nodiscard]] Status print_label(PrintServices& services, Database& database, std::string_view pdf_path,
                                 const std::optional<std::string>& kind,
                                 const std::optional<std::string>& printer_name);

[[nodiscard]] Status print_invoice_pdf(PrintServices& services, Database& database,
                                       std::span<const std::uint8_t> pdf_bytes, std::string_view file_name,
                                       const std::optional<std::string>& printer_name);

}  // namespace kx
