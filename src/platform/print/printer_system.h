// platform/print/printer_system.h
//
// The printing seam: the printers of the desktop, their state, and the two
// ways of putting a document on one of them — page by page as raster rows
// that the program rendered itself (`PrinterJob`), or the PDF file handed to
// the print system to render (`PrinterSystem::submit_pdf`). The Linux
// implementation is CUPS (platform/print/cups_printing.h); tests use a
// recorder.
//
// Failures here are plain texts (what the print system said); the print
// engine gives them their event keys, so nothing is logged at this level.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Where pixels can go on one sheet, in device pixels.
struct PrinterGeometry {
  int sheet_width = 0;  // the whole medium
  int sheet_height = 0;
  int area_left = 0;  // the printable area inside the sheet
  int area_top = 0;
  int area_width = 0;  // what the engine fits pages into
  int area_height = 0;
  int dpi_x = 0;  // as the printer reports it; 0 when it reports none
  int dpi_y = 0;
};

// The pixel layout a printer job wants its rows in.
enum class PixelFormat : std::uint8_t {
  Rgb24,  // 3 bytes per pixel: red, green, blue
  Gray8,  // 1 byte per pixel: 0 black .. 255 white
};

inline int bytes_per_pixel(PixelFormat format) { return format == PixelFormat::Rgb24 ? 3 : 1; }

// One page's pixels, handed over from top to bottom. `row(y)` is called with
// non-decreasing `y`; the pointer stays valid until the next call. A row is
// `width() * bytes_per_pixel(format)` bytes.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual std::expected<const std::uint8_t*, std::string> row(int y) = 0;
};

// The destination rectangle of a page inside the printable area; the source
// rows are scaled to it (nearest pixel).
struct PagePlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct PageSendError {
  bool source_failed = false;  // the rows could not be produced (rendering), else the device failed
  std::string message;
};

// One open printer holding at most one job. Steps in order:
// start_job, then per page start_page + send_page, then finish_job. After any
// failure the caller cancels (`cancel_job`), which withdraws a started job
// so that no partial document prints. Destroying an unfinished job cancels it.
class PrinterJob {
 public:
  virtual ~PrinterJob() = default;
  virtual const PrinterGeometry& geometry() const = 0;
  virtual PixelFormat pixel_format() const = 0;
  virtual std::expected<void, std::string> start_job(std::string_view document_name) = 0;
  virtual std::expected<void, std::string> start_page() = 0;
  virtual std::expected<void, PageSendError> send_page(const PagePlacement& placement, RowSource& rows) = 0;
  virtual std::expected<void, std::string> finish_job() = 0;
  virtual void cancel_job() = 0;
};

// A printer as the print system lists it.
struct PrinterRecord {
  std::string name;
  int state = 3;                     // IPP printer-state: 3 idle, 4 processing, 5 stopped
  std::vector<std::string> reasons;  // printer-state-reasons, e.g. "media-empty-error"
  int queued_jobs = 0;
};

struct PrinterSystemError {
  std::string message;
  int code = 0;  // the print system's status code
};

struct SubmitError {
  bool refused = false;  // the print system answered and refused; else it could not be reached
  std::string message;
};

class PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;
  // The user's default printer, when one is set and named.
  virtual std::optional<std::string> default_printer() = 0;
  virtual std::expected<std::vector<PrinterRecord>, PrinterSystemError> list_printers() = 0;
  virtual std::expected<std::unique_ptr<PrinterJob>, std::string> open_printer(const std::string& name) = 0;
  // Prints the PDF file as one job of one copy; no printer means the default.
  virtual std::expected<void, SubmitError> submit_pdf(const std::optional<std::string>& printer,
                                                      const std::filesystem::path& file,
                                                      std::string_view document_name) = 0;
  // The address of the print system when it answers; nothing is printed.
  virtual std::optional<std::string> scheduler_address() = 0;
};

}  // namespace kx
