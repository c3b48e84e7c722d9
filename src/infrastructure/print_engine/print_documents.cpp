/*
 * Checks a PDF given as a path or as bytes, spools it and sends the spool copy to the print
 * engine. print_label and print_invoice_pdf differ in their input checks and in how they choose
 * profile and document name; both end in print_with_profile. That function resolves printer and
 * copies, prints, and journals the outcome before returning it. Checks and spooling come first,
 * because an error there returns before the journal step.
 */
#include "infrastructure/print_engine/print_documents.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "db/row.h"
#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_services.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/print_spool.h"
#include "support/step_error.h"
#include "support/unicode.h"

namespace kx {
namespace {

AppError desktop_error(std::string_view event, std::string detail) {
  return AppError::desktop(event, std::move(detail));
}

bool has_pdf_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();  // ".pdf"; empty for "name" and ".pdf"
  // The length test keeps the indexes 1 to 3 below in range; index 0 is the dot.
  if (extension.size() != 4) return false;
  for (std::size_t index = 1; index < 4; ++index)
    extension[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[index])));
  return extension == ".pdf";
}

StepResult<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) return step_fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets eof, not bad, so this catches real read errors only.
  if (input.bad()) return step_fail("cannot read " + path.string());
  return bytes;
}

}  // namespace

Status print_with_profile(PrintServices& services, Database& database, PrintProfile profile,
                          std::string_view document_name, const std::filesystem::path& spool_path,
                          const std::optional<std::string>& printer_override) {
  PrintSettings settings = TRY(print_settings_load(database));
  // A reference into `settings`, which therefore has to stay alive until the function ends.
  const PrintTarget& target = settings.target(profile);
  std::optional<std::string> printer = target.printer;
  if (printer_override) {
    std::string_view trimmed = utf8_trim(*printer_override);
    // Copied out, because `trimmed` is only a view of the override; a blank override such as "  "
    // leaves the profile's printer in place.
    if (!trimmed.empty()) printer = std::string(trimmed);
  }

  // Kept instead of returned at once, since a failed attempt has to reach the journal too.
  auto printed = print_pdf_file(services, spool_path, printer, target.copies);
  // Starts out as a successful record without an engine; the branches below fill in the engine or
  // turn it into an error.
  PrintJobRecord record{profile,   std::string(document_name), printer, target.copies, std::nullopt, "ok", std::nullopt,
                        spool_path};
  if (printed) {
    record.engine = std::string(print_engine_kind_text(*printed));
  } else {
    record.status = "error";
    record.message = printed.error().display();
  }
  // Must run before the error is moved out of `printed`, and for both outcomes.
  print_job_record(services, database, record);
  if (!printed) return fail(std::move(printed).error());
  return {};
}

Status print_label(PrintServices& services, Database& database, std::string_view pdf_path,
                   const std::optional<std::string>& kind, const std::optional<std::string>& printer_name) {
  PrintProfile profile = print_profile_from_kind(kind);
  std::filesystem::path path(pdf_path);
  std::error_code error;
  // The error_code overload reports a file system problem as false instead of throwing; a
  // directory is refused here as well.
  if (pdf_path.empty() || !std::filesystem::is_regular_file(path, error)) {
    AppError missing = desktop_error("desktop.print.invalid_path", "file does not exist: " + std::string(pdf_path));
    missing.notice = std::string(kPrintFileMissingNotice);
    return fail(std::move(missing));
  }
  if (!has_pdf_extension(path))
    return fail(desktop_error("desktop.print.not_pdf", "document path is not a PDF: " + std::string(pdf_path)));
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(desktop_error("desktop.print.read", std::move(bytes).error().text));

  std::string file_name = path.filename().string();
  // A file name that is not valid UTF-8 is replaced by a fixed one, as the name goes on to the
  // spool and the journal as text.
  std::string document_name = is_valid_utf8(file_name) ? file_name : "etykieta.pdf";
  auto spool_path = TRY(print_spool_write(services, *bytes, document_name));
  return print_with_profile(services, database, profile, document_name, spool_path, printer_name);
}

Status print_invoice_pdf(PrintServices& services, Database& database, std::span<const std::uint8_t> pdf_bytes,
                         std::string_view file_name, const std::optional<std::string>& printer_name) {
  // The limit itself is accepted: 20971520 bytes pass, 20971521 are refused.
  if (pdf_bytes.empty() || pdf_bytes.size() > kMaxInvoicePdfBytes)
    return fail(desktop_error("desktop.invoice_print.invalid_pdf", "invoice PDF is empty or exceeds 20 MB"));
  // The caller's name is turned into a spool file name first, and the journal then shows that same
  // name.
  std::string document_name = print_spool_file_name(file_name);
  auto spool_path = TRY(print_spool_write(services, pdf_bytes, document_name));
  return print_with_profile(services, database, PrintProfile::Invoice, document_name, spool_path, printer_name);
}

}  // namespace kx
