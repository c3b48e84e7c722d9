// What the printing tests share: small PDF files written by hand, a
// recorder in place of the print system (it renders every page it is sent,
// through the real poppler rows), a clock that stands still, and a fixture
// with a migrated database, a cache folder and the services wired to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"
#include "db/temp_database.h"
#include "infrastructure/print_engine/print_services.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/print/printer_system.h"
#include "platform/random.h"
#include "support/log.h"
#include "support/time.h"

namespace kx {
// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to live in the namespace of CommandReply.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx

namespace kx::testing {

// One page of a hand-written PDF: its MediaBox and content stream.
struct PdfPage {
  // The default size is A6 in points, which is also the recorder's default area.
  int width = 298;
  int height = 420;
  std::string content = "0 g 20 20 100 100 re f\n";  // a black square near the lower left corner
  // Written as the page's /Rotate entry, which PDF requires to be a multiple of 90.
  int rotate = 0;
};

// A PDF with the pages in order. `missing_page` (1-based) lists a page in
// the page tree whose object does not exist, so it cannot be loaded.
inline std::string pdf_file(const std::vector<PdfPage>& pages, int missing_page = 0) {
  // An object's number is its position here plus one: 1 is the catalog, 2 the page tree, then each
  // page is followed by its content. Two pages take objects 3 and 4, then 5 and 6. The references
  // below are computed from this order, so an object inserted in between would break them.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    // Number 900 has no object in these small files. The real page object is still written, but
    // nothing refers to it. The default of 0 matches no page, as the comparison starts at 1.
    int number = (index + 1 == static_cast<std::size_t>(missing_page)) ? 900 : static_cast<int>(3 + 2 * index);
    kids += (kids.empty() ? "" : " ") + std::to_string(number) + " 0 R";
  }
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const auto& page = pages[index];
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) + " " +
                      std::to_string(page.height) + "] /Rotate " + std::to_string(page.rotate) + " /Contents " +
                      std::to_string(4 + 2 * index) + " 0 R >>");
    // The length covers the content alone. `endstream` is added without a line break, so the
    // content should end with a newline of its own.
    objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content +
                      "endstream");
  }
  std::string file = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    // Taken before the object is appended, so it is the byte position where "N 0 obj" begins, as
    // the cross-reference table needs.
    offsets.push_back(file.size());
    file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
  }
  std::size_t xref = file.size();
  // The table has one entry more than there are objects: entry 0 is the head of the free list,
  // with generation 65535.
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes, including the space before the newline; readers
    // find entries by that fixed size.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps newlines as they are; translating them would shift the offsets recorded in a
  // PDF.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Time moves only through `sleep_for`, which returns at once and adds the duration, so code that
// waits finishes immediately.
class StillClock final : public Clock {
 public:
  explicit StillClock(WallTime now) : now_(now) {}
  WallTime now_utc() override { return now_; }
  // Derived from the same `now_`, so the wall and monotonic clocks advance together.
  MonoTime now_monotonic() override { return MonoTime{} + (now_ - WallTime{}); }
  void sleep_for(std::chrono::milliseconds duration) override { now_ += duration; }

 private:
  WallTime now_;
};

// 2025-01-02T03:04:05Z.
inline WallTime january_2() { return WallTime{} + std::chrono::seconds{1'735'787'045}; }

// What one raster job received.
struct RecordedPage {
  PagePlacement placement;
  // The size of the rendered rows as they were sent, so a turned page shows its width and height
  // exchanged.
  int source_width = 0;
  int source_height = 0;
  long inked = 0;  // source pixels darker than mid-grey
};
struct RecordedJob {
  std::string printer;
  std::string document;
  std::vector<RecordedPage> pages;
  bool finished = false;
  bool cancelled = false;
};
struct Submission {
  std::optional<std::string> printer;
  std::filesystem::path file;
  std::string document;
};

// The print system as a recorder. Steps can be made to fail: `fail_step`
// ("open", "start_job", "start_page", "send_page", "finish_job") at its
// `fail_at`-th call within a job.
class RecordingPrinters final : public PrinterSystem {
 public:
  std::optional<std::string> default_name = "Etykiety";
  std::vector<PrinterRecord> records;
  std::optional<PrinterSystemError> list_error;
  std::optional<std::string> scheduler = "/run/cups/cups.sock";
  // An A6 area at 72 dpi without offsets, so one point of a page is one pixel.
  PrinterGeometry geometry{298, 420, 0, 0, 298, 420, 72, 72};
  PixelFormat format = PixelFormat::Gray8;
  std::string fail_step;
  int fail_at = 1;
  std::optional<SubmitError> submit_error;

  std::vector<RecordedJob> jobs;
  std::vector<Submission> submissions;

  std::optional<std::string> default_printer() override { return default_name; }
  std::expected<std::vector<PrinterRecord>, PrinterSystemError> list_printers() override {
    if (list_error) return std::unexpected(*list_error);
    return records;
  }
  std::expected<std::unique_ptr<PrinterJob>, std::string> open_printer(const std::string& name) override;
  std::expected<void, SubmitError> submit_pdf(const std::optional<std::string>& printer,
                                              const std::filesystem::path& file,
                                              std::string_view document_name) override {
    // Recorded before the error is checked, so refused submissions are counted too.
    submissions.push_back({printer, file, std::string(document_name)});
    if (submit_error) return std::unexpected(*submit_error);
    return {};
  }
  std::optional<std::string> scheduler_address() override { return scheduler; }

  // Pages sent over all jobs that finished.
  int finished_pages() const {
    // Jobs that were cancelled or never finished add nothing, even if they received pages.
    int total = 0;
    for (const auto& job : jobs)
      if (job.finished) total += static_cast<int>(job.pages.size());
    return total;
  }
};

class RecordingJob final : public PrinterJob {
 public:
  // Keeps an index and not a reference to its record, because opening another printer may
  // reallocate `jobs`. The recorder must outlive the job.
  RecordingJob(RecordingPrinters& system, std::size_t index) : system_(system), index_(index) {}
  const PrinterGeometry& geometry() const override { return system_.geometry; }
  PixelFormat pixel_format() const override { return system_.format; }
  std::expected<void, std::string> start_job(std::string_view document_name) override {
    job().document = std::string(document_name);
    return step("start_job");
  }
  std::expected<void, std::string> start_page() override { return step("start_page"); }
  std::expected<void, PageSendError> send_page(const PagePlacement& placement, RowSource& rows) override {
    // False means the printer refused the page; the true used for a failing row below puts the
    // fault on the source.
    if (auto failed = step("send_page"); !failed) return std::unexpected(PageSendError{false, failed.error()});
    RecordedPage page{placement, rows.width(), rows.height(), 0};
    int pixel = bytes_per_pixel(system_.format);
    for (int y = 0; y < rows.height(); ++y) {
      auto row = rows.row(y);
      if (!row) return std::unexpected(PageSendError{true, row.error()});
      // Only the first byte of each pixel is compared, which is the whole value in 8-bit grey.
      for (int x = 0; x < rows.width(); ++x)
        if ((*row)[static_cast<std::size_t>(x) * pixel] < 128) ++page.inked;
    }
    // Reached only after every row was read, so a page that broke off is not recorded.
    job().pages.push_back(page);
    return {};
  }
  std::expected<void, std::string> finish_job() override {
    auto done = step("finish_job");
    if (done) job().finished = true;
    return done;
  }
  void cancel_job() override { job().cancelled = true; }

 private:
  RecordedJob& job() { return system_.jobs[index_]; }
  std::expected<void, std::string> step(const std::string& name) {
    // The counters belong to one job and are kept per step name. With `start_page` failing at 2,
    // the first page starts, the second is refused, and a new job counts from one again.
    int call = ++calls_[name];
    if (name == system_.fail_step && call == system_.fail_at) return std::unexpected(name + " refused");
    return {};
  }
  RecordingPrinters& system_;
  std::size_t index_;
  std::map<std::string, int> calls_;
};

inline std::expected<std::unique_ptr<PrinterJob>, std::string> RecordingPrinters::open_printer(
    const std::string& name) {
  // Opening fails on every call, whatever `fail_at` says, and leaves no job behind.
  if (fail_step == "open") return std::unexpected("no printer named " + name);
  // The record is added first, so the new job's index is the last position.
  jobs.push_back({name, "", {}, false, false});
  return std::make_unique<RecordingJob>(*this, jobs.size() - 1);
}

// Log entries with this target, for the WARN line of the fallback.
inline std::vector<LogEntry> log_entries(std::string_view target) {
  std::vector<LogEntry> found;
  // A log that cannot be read counts as empty.
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    if (entry.target == target) found.push_back(entry);
  return found;
}

// A migrated database, a cache folder and the recorder behind the services.
class PrintFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    cache = folder.path() / "cache";
    // `services` holds pointers to members of this fixture. A derived fixture that replaces one
    // has to do so after this SetUp.
    services.printers = &printers;
    services.random = &random;
    services.clock = &clock;
    services.cache_dir = [this]() -> StepResult<std::filesystem::path> { return cache; };
    services.raster_library = [] { return std::optional<std::filesystem::path>("/usr/lib/libpoppler-cpp.so.0"); };
    services.open_viewer = [this](const std::filesystem::path& file) -> StepStatus {
      viewer_opened.push_back(file);
      if (viewer_error) return step_fail(*viewer_error);
      return {};
    };
    app.database = database;
    app.clock_source = &clock;
    // The log outlives a single test, so it is emptied to let tests count entries from zero.
    dev_log_clear();
  }

  std::filesystem::path pdf(const std::string& name, const std::vector<PdfPage>& pages, int missing_page = 0) {
    auto path = folder.path() / name;
    write_text(path, pdf_file(pages, missing_page));
    return path;
  }
  std::filesystem::path spool() const { return cache / "print-spool"; }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }

  // Declared first and therefore destroyed last, after the database that lives in it.
  TempFolder folder;
  std::shared_ptr<Database> database;
  std::filesystem::path cache;
  RecordingPrinters printers;
  // A fixed seed makes the random values the same on every run.
  SeededRandomSource random{7};
  StillClock clock{january_2()};
  std::vector<std::filesystem::path> viewer_opened;
  std::optional<std::string> viewer_error;
  PrintServices services;
  AppContext app;
};

}  // namespace kx::testing
