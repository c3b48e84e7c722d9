/*
 * Prints a PDF by one of three roads: pages rendered here and sent to the printer, the file handed
 * whole to CUPS, or the file opened in a viewer. print_pdf_file limits the copies and tries
 * print_rendered when the raster library is found; without it, or after a failure,
 * print_pdf_fallback takes over and picks CUPS or the viewer by whether a scheduler address
 * exists. A process-wide lock lets one rendered print run at a time. print_engine_status makes the
 * same two probes to report the expected road without printing.
 */
#include "infrastructure/print_engine/print_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "db/row.h"
#include "infrastructure/print_engine/print_fit.h"
#include "infrastructure/print_engine/print_services.h"
#include "platform/print/pdf_raster.h"
#include "platform/print/printer_system.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kx {
namespace {

// Every use of the page renderer in the process goes through this lock.
std::mutex& raster_lock() {
  // A function-local static is created on first use, and C++ makes that creation thread-safe.
  static std::mutex lock;
  return lock;
}

// Folds a missing and a blank name into none, so the caller has one case to test before asking for
// the default printer.
std::optional<std::string> trimmed_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string_view trimmed = utf8_trim(*name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

AppError desktop_error(std::string_view event, std::string detail) {
  return AppError::desktop(event, std::move(detail));
}

AppError with_notice(AppError error, std::string_view notice) {
  error.notice = std::string(notice);
  return error;
}

// The raster road: steps 3 to 12 of one print. Any failure is returned with
// the job already cancelled.
Status print_rendered(PrintServices& services, const std::filesystem::path& pdf_path,
                      const std::optional<std::string>& printer_name, std::uint32_t copies) {
  // The printer is settled before the lock is taken, so a print without one fails without waiting
  // for another to finish.
  std::optional<std::string> printer = trimmed_name(printer_name);
  if (!printer) printer = default_printer_name(services);
  if (!printer)
    return fail(
        with_notice(desktop_error("desktop.print.no_printer", "no default printer configured"), kPrintNoPrinterNotice));

  // Held until the function returns, so it covers sending to the printer as well as rendering; a
  // second rendered print waits for the whole of the first.
  std::lock_guard<std::mutex> rendering(raster_lock());
  auto document = PdfDocument::open(pdf_path);
  if (!document) return fail(desktop_error("desktop.print.pdfium_load", std::move(document).error()));

  auto opened = services.printers->open_printer(*printer);
  if (!opened)
    return fail(desktop_error("desktop.print.open_printer", "cannot open printer " + *printer + ": " + opened.error()));
  // `opened` owns the job, so it must outlive this reference and the lambda that captures it.
  PrinterJob& job = **opened;
  // From here on a failure withdraws whatever reached the printer.
  auto failed = [&job](AppError error) {
    // Cancelling before the error is returned matters to print_pdf_file, which then prints the
    // whole document again by the fallback road. Every failure after this point has to leave
    // through this lambda.
    job.cancel_job();
    return fail(std::move(error));
  };

  const PrinterGeometry geometry = job.geometry();
  if (geometry.area_width <= 0 || geometry.area_height <= 0)
    return failed(desktop_error("desktop.print.device_caps", "printer reported an empty printable area"));

  std::string file_name = pdf_path.filename().string();
  // The title needs valid, non-empty text, so an unusable file name is replaced by a fixed one.
  std::string document_name = is_valid_utf8(file_name) && !file_name.empty() ? file_name : "Kartonix";
  if (auto started = job.start_job(document_name); !started)
    return failed(desktop_error("desktop.print.start_doc", "printer rejected the print job: " + started.error()));

  // Pages are numbered with 16 bits.
  const int pages = document->page_count() & 0xFFFF;
  // The outer loop repeats the whole document, so copies come out collated: 2 copies of 3 pages
  // are sent as 1, 2, 3, 1, 2, 3. Pages are rendered anew for each copy.
  for (std::uint32_t copy = 0; copy < copies; ++copy) {
    for (int index = 0; index < pages; ++index) {
      // Indexes start at 0, while error texts count from 1.
      const std::string page_label = "page " + std::to_string(index + 1);
      auto size = document->page_size(index);
      if (!size) return failed(desktop_error("desktop.print.render", page_label + " cannot be loaded"));
      PageFitInput input{static_cast<float>(size->width),
                         static_cast<float>(size->height),
                         geometry.area_width,
                         geometry.area_height,
                         geometry.dpi_x,
                         geometry.dpi_y};
      // One fit supplies both the bitmap size for rendering and the placement on paper, so the two
      // must come from the same call.
      PageFit fit = fit_page(input);
      auto rows = document->render_rows(index, fit.bitmap_width, fit.bitmap_height, fit.turned, job.pixel_format());
      if (!rows) return failed(desktop_error("desktop.print.render", page_label + ": " + rows.error()));
      // Opened only after render_rows succeeded, so a page that fails there is not started on the
      // printer.
      if (auto page = job.start_page(); !page)
        return failed(desktop_error("desktop.print.start_page", "printer rejected a page: " + page.error()));
      PagePlacement placement{fit.x, fit.y, fit.dest_width, fit.dest_height};
      if (auto sent = job.send_page(placement, **rows); !sent) {
        // send_page can fail on either side: source_failed means the rows could not be produced
        // and is reported as a render error, otherwise the driver turned the page down.
        if (sent.error().source_failed)
          return failed(desktop_error("desktop.print.render", page_label + ": " + sent.error().message));
        return failed(
            desktop_error("desktop.print.blit", "printer driver rejected the rendered page: " + sent.error().message));
      }
    }
  }

  // A job that cannot be finished counts as failed and is cancelled too, even though its pages
  // were sent.
  if (auto finished = job.finish_job(); !finished)
    return failed(desktop_error("desktop.print.end_doc", "printer failed to finish the job: " + finished.error()));
  return {};
}

}  // namespace

std::string_view print_engine_kind_text(PrintEngineKind kind) {
  switch (kind) {
    case PrintEngineKind::Pdfium: return "pdfium";
    case PrintEngineKind::Sumatra: return "sumatra";
    case PrintEngineKind::SystemViewer: return "system_viewer";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "system_viewer";
}

std::optional<std::string> default_printer_name(PrintServices& services) {
  auto name = services.printers->default_printer();
  // An empty or non-UTF-8 default is treated as no default, which print_rendered then reports as a
  // missing printer.
  if (!name || name->empty() || !is_valid_utf8(*name)) return std::nullopt;
  return name;
}

Result<PrintEngineKind> print_pdf_file(PrintServices& services, const std::filesystem::path& pdf_path,
                                       const std::optional<std::string>& printer_name, std::uint32_t copies) {
  // Both roads get the limited number: 0 becomes 1, and anything above kMaxEngineCopies becomes
  // that maximum.
  copies = std::clamp<std::uint32_t>(copies, 1, kMaxEngineCopies);
  // Without the renderer there is no first road to warn about.
  if (!services.raster_library || !services.raster_library())
    return print_pdf_fallback(services, pdf_path, printer_name, copies);

  auto printed = print_rendered(services, pdf_path, printer_name, copies);
  // Success here ends the print; falling through would print the document a second time.
  if (printed) return PrintEngineKind::Pdfium;
  // The failure itself was logged when it was made; this line says what follows.
  app_log("WARN", "desktop.print.pdfium",
          "Druk rastrowy (poppler, CUPS) zawiódł (" + printed.error().display() + "), przechodzę na fallback");
  return print_pdf_fallback(services, pdf_path, printer_name, copies);
}

// Once a scheduler address is found the viewer is out of the question: a CUPS failure is returned,
// not followed by another road. `copies` must be at least 1, since 0 would submit nothing and
// still report success.
Result<PrintEngineKind> print_pdf_fallback(PrintServices& services, const std::filesystem::path& pdf_path,
                                           const std::optional<std::string>& printer_name, std::uint32_t copies) {
  if (services.printers->scheduler_address()) {
    // The printer argument as the caller gave it; blank means the default.
    std::optional<std::string> printer;
    // Trimming only decides whether a name was given; " Office " is passed on with its spaces,
    // unlike in print_rendered.
    if (printer_name && !utf8_trim(*printer_name).empty()) printer = printer_name;
    std::string file_name = pdf_path.filename().string();
    std::string document_name = is_valid_utf8(file_name) && !file_name.empty() ? file_name : "Kartonix";
    // Copies are separate submissions, not an option of one job, and the first failure ends the
    // loop.
    for (std::uint32_t copy = 0; copy < copies; ++copy) {
      auto submitted = services.printers->submit_pdf(printer, pdf_path, document_name);
      if (!submitted) {
        // An error that is not a refusal gets its own event and no notice, because the notices
        // below speak of the printer.
        if (!submitted.error().refused) return fail(desktop_error("desktop.print.execute", submitted.error().message));
        AppError refused =
            desktop_error("desktop.print.failed", "CUPS refused the document: " + submitted.error().message);
        // Refused for want of a printer, or by the printer named.
        const bool none_named = !printer && !default_printer_name(services);
        // The no-printer notice needs both conditions: no name from the caller and no usable
        // default. With either present, the printer is said to have refused.
        return fail(with_notice(std::move(refused), none_named ? kPrintNoPrinterNotice : kPrintPrinterRefusedNotice));
      }
    }
    // Sumatra stands here for the PDF handed whole to the print system.
    return PrintEngineKind::Sumatra;
  }

  struct stat info {};
  // Checked before the viewer is started, so a missing file is reported with its system error.
  if (::stat(pdf_path.c_str(), &info) != 0) {
    // errno is saved first, because the calls that build the message may change it.
    int code = errno;
    return fail(desktop_error("desktop.print.open_fallback",
                              std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"));
  }
  // Neither a print system nor a program that shows the PDF.
  if (!services.open_viewer)
    return fail(
        with_notice(desktop_error("desktop.print.open_fallback", "no desktop viewer available"), kPrintNoViewerNotice));
  // Opened once whatever `copies` says; printing is left to the user.
  auto opened = services.open_viewer(pdf_path);
  if (!opened)
    return fail(with_notice(desktop_error("desktop.print.open_fallback", std::move(opened).error().text),
                            kPrintNoViewerNotice));
  return PrintEngineKind::SystemViewer;
}

PrintEngineStatus print_engine_status(PrintServices& services) {
  PrintEngineStatus status;
  // Two ways to have no renderer: the lookup function is not set, or it finds no library.
  if (services.raster_library) {
    if (auto library = services.raster_library()) status.raster_library = library->string();
  }
  status.print_system = services.printers->scheduler_address();
  // Both silent roads go through the print system; without it only the
  // viewer can put the document in front of the user.
  if (status.print_system && status.raster_library) {
    // With both present the raster road is expected, though a real print may still end on the
    // fallback.
    status.kind = PrintEngineKind::Pdfium;
    status.hint = "print_engine_hint_ok";
  } else if (status.print_system) {
    status.kind = PrintEngineKind::Sumatra;
    status.hint = "print_engine_hint_sumatra";
  } else {
    status.kind = PrintEngineKind::SystemViewer;
    status.hint = "print_engine_hint_none";
  }
  // Derived from the kind, so it stays in step with the branches above.
  status.silent = status.kind != PrintEngineKind::SystemViewer;
  return status;
}

}  // namespace kx
