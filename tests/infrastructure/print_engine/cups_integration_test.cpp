// Printing through a real CUPS scheduler (a private one, see private_cups.h)
// onto queues whose jobs are captured as PDF files: what the print system
// really receives, page for page.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <nlohmann/json.hpp>

#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_fixture.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/printer_list.h"
#include "infrastructure/print_engine/printing_commands.h"
#include "platform/print/cups_printing.h"
#include "platform/print/pdf_raster.h"
#include "private_cups.h"

namespace kx {
namespace {

using testing::PdfPage;
using testing::PrivateCups;

// Pause or resume a queue as an administrator would.
void set_paused(const std::string& queue, bool paused) {
  ipp_t* request = ippNewRequest(paused ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER);
  std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  // cupsDoRequest frees the request itself, so only the response is left to delete here.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
  // The successful IPP status codes are the lowest ones, up to the conflicting-attributes code, so
  // one comparison covers them. A failure here returns from this helper only; the calling test
  // runs on.
  ASSERT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING) << cupsLastErrorString();
}

// Runs the shared print fixture against the private scheduler instead of the recorder. Captured
// files are told apart by count: `before` is taken in SetUp, and `printed` returns what came after
// it.
class Cups : public testing::PrintFixture {
 protected:
  void SetUp() override {
    std::string reason;
    cups = PrivateCups::instance(&reason);
    ASSERT_NE(cups, nullptr) << reason;
    // The base SetUp points `services` at the recorder and at a fixed library path, so the two
    // assignments below must follow it.
    PrintFixture::SetUp();
    services.printers = &system;
    services.raster_library = [] { return pdf_raster_library_path(); };
    before = cups->captured().size();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so `cups` may still be null
    // here.
    if (cups) {
      // Withdraw what waits before the queue runs again, so no late job
      // file lands in the next test.
      for (const char* queue : {"kx-label", "kx-office"}) cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, CUPS_JOBID_ALL, 0);
      // Resumes the queue whether or not the test paused it, since a failed assertion may have
      // ended the test early.
      set_paused("kx-office", false);
    }
  }
  // The files of the jobs this test printed, waiting for `count` of them.
  std::vector<std::filesystem::path> printed(std::size_t count) {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(cups->wait_for_captured(before + count)) << "no job file after 60 s";
    auto files = cups->captured();
    // Relies on older files being listed first: with `before` at 4 and five files captured, only
    // the fifth is returned. The minimum keeps the start within the list if it came back shorter
    // than before.
    return {files.begin() + static_cast<long>(std::min(before, files.size())), files.end()};
  }

  PrivateCups* cups = nullptr;
  CupsPrinterSystem system;
  std::size_t before = 0;
};

// Two pages in three copies arrive as one captured file of six pages, because the raster road
// repeats the pages inside a single job. An empty `desktop.print.pdfium` log shows that the
// fallback was not used.
TEST_F(Cups, TheRasterRoadSendsEveryCopyAsOneJob) {
  auto file = pdf("dwie.pdf", {PdfPage{}, PdfPage{}});
  auto printed_kind = print_pdf_file(services, file, std::string("kx-label"), 3);
  ASSERT_TRUE(printed_kind) << printed_kind.error().debug();
  EXPECT_EQ(*printed_kind, PrintEngineKind::Pdfium);
  auto files = printed(1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(testing::pdf_page_count(files[0]), 6);
  auto [width, height] = testing::pdf_page_size(files[0]);
  EXPECT_NEAR(width, 298, 2);  // the A6 medium of the label printer
  EXPECT_NEAR(height, 420, 2);
  EXPECT_TRUE(testing::log_entries("desktop.print.pdfium").empty());
}

TEST_F(Cups, AColourPrinterGetsAnA4Sheet) {
  // 595 x 842 points is A4, and the content stream fills a red square. The captured sheet must
  // keep that size within 2 points.
  auto file = pdf("faktura.pdf", {PdfPage{595, 842, "1 0 0 rg 50 50 200 200 re f\n"}});
  auto printed_kind = print_pdf_file(services, file, std::string("kx-office"), 1);
  ASSERT_TRUE(printed_kind) << printed_kind.error().debug();
  EXPECT_EQ(*printed_kind, PrintEngineKind::Pdfium);
  auto files = printed(1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(testing::pdf_page_count(files[0]), 1);
  auto [width, height] = testing::pdf_page_size(files[0]);
  EXPECT_NEAR(width, 595, 2);
  EXPECT_NEAR(height, 842, 2);
}

TEST_F(Cups, DefaultPrinterAndList) {
  EXPECT_EQ(default_printer_name(services), "kx-label");
  auto listed = list_printers(services);
  ASSERT_TRUE(listed) << listed.error().debug();
  ASSERT_EQ(listed->size(), 2u);
  // The first flag marks the default printer and must agree with `default_printer_name` above. The
  // last number is the count of waiting jobs, so both queues have to be empty when this test
  // starts.
  EXPECT_EQ((*listed)[0], (PrinterInfo{"kx-label", true, false, "print_status_ready", 0}));
  EXPECT_EQ((*listed)[1], (PrinterInfo{"kx-office", false, false, "print_status_ready", 0}));
}

TEST_F(Cups, APausedQueueShowsPausedWithItsWaitingJob) {
  set_paused("kx-office", true);
  auto file = pdf("czeka.pdf", {PdfPage{}});
  // Submitted straight to the print system. The paused queue cannot finish the job, so the count
  // of 1 below does not depend on timing.
  ASSERT_TRUE(system.submit_pdf(std::string("kx-office"), file, "czeka.pdf"));
  auto listed = list_printers(services);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].name, "kx-office");
  EXPECT_EQ((*listed)[1].status, "print_status_paused");
  EXPECT_EQ((*listed)[1].jobs, 1);
}

TEST_F(Cups, TheFallbackHandsThePdfToCupsOncePerCopy) {
  // Having no raster library sends the print down the fallback. Two copies then become two jobs,
  // each captured as its own two-page file, unlike the single file of the raster road.
  services.raster_library = [] { return std::optional<std::filesystem::path>(); };
  auto file = pdf("etykieta.pdf", {PdfPage{}, PdfPage{}});
  auto printed_kind = print_pdf_file(services, file, std::string("kx-label"), 2);
  ASSERT_TRUE(printed_kind) << printed_kind.error().debug();
  EXPECT_EQ(*printed_kind, PrintEngineKind::Sumatra);
  auto files = printed(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(testing::pdf_page_count(files[0]), 2);
  EXPECT_EQ(testing::pdf_page_count(files[1]), 2);
}

TEST_F(Cups, AnUnknownPrinterFailsBothRoads) {
  auto printed_kind = print_pdf_file(services, pdf("x.pdf", {PdfPage{}}), std::string("kx-none"), 1);
  ASSERT_FALSE(printed_kind);
  // The raster road fails first, at opening the printer, and logs that. The fallback's submission
  // is then refused as well, and this second failure is the one returned.
  EXPECT_EQ(printed_kind.error().event, "desktop.print.failed");
  EXPECT_EQ(testing::log_entries("desktop.print.open_printer").size(), 1u);
}

// A row source that gives up on its second page's rows.
class FailingRows final : public RowSource {
 public:
  // One row of 100 zero bytes, black in 8-bit grey, is handed out for every y. The returned
  // pointer stays valid as long as this object does.
  explicit FailingRows(bool fail) : fail_(fail), row_(100, 0x00) {}
  int width() const override { return 100; }
  int height() const override { return 100; }
  std::expected<const std::uint8_t*, std::string> row(int y) override {
    // Rows 0 to 49 are delivered before the failure, so the job breaks off in the middle of a
    // page.
    if (fail_ && y == 50) return std::unexpected("rendering stopped");
    return row_.data();
  }

 private:
  bool fail_;
  std::vector<std::uint8_t> row_;
};

TEST_F(Cups, AJobFailingMidwayIsCancelledAndPrintsNothing) {
  auto opened = system.open_printer("kx-label");
  ASSERT_TRUE(opened) << opened.error();
  PrinterJob& job = **opened;
  ASSERT_TRUE(job.start_job("przerwany.pdf"));
  FailingRows good(false);
  FailingRows bad(true);
  ASSERT_TRUE(job.start_page());
  // The first page goes through whole, so the cancellation has to withdraw a job that already
  // holds page data.
  ASSERT_TRUE(job.send_page({0, 0, 100, 100}, good));
  ASSERT_TRUE(job.start_page());
  auto sent = job.send_page({0, 0, 100, 100}, bad);
  ASSERT_FALSE(sent);
  // The flag separates a failure of the row source from a failure of the printer.
  EXPECT_TRUE(sent.error().source_failed);
  job.cancel_job();

  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of every user, and CUPS_WHICHJOBS_ALL includes ended ones; a cancelled
  // job would be missing from the active list.
  int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "kx-label", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_GT(count, 0);
  // Job ids grow with each new job, so the highest id is the newest whatever order the list has.
  const cups_job_t* newest = &jobs[0];
  for (int index = 1; index < count; ++index)
    if (jobs[index].id > newest->id) newest = &jobs[index];
  EXPECT_EQ(newest->state, IPP_JSTATE_CANCELED);
  // Copied before cupsFreeJobs releases the strings of the list.
  std::string title = newest->title;
  cupsFreeJobs(count, jobs);
  EXPECT_EQ(title, "przerwany.pdf");
  // The absence of a file cannot be waited for, so a late one gets a short while to appear before
  // the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(cups->captured().size(), before);
}

TEST_F(Cups, ReprintFromTheJournal) {
  Router router(app);
  register_printing_commands(router, services);
  // `reply` is a local captured by reference, so this helper depends on the command answering
  // before `dispatch` returns.
  auto call = [&](std::string name, nlohmann::json payload) {
    CommandReply reply;
    router.dispatch({std::move(name), std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = std::move(r); }));
    return reply;
  };
  ASSERT_TRUE(print_settings_save(*database, {{"kx-label", 1}, {"kx-office", 1}}));
  auto label = pdf("etykieta.pdf", {PdfPage{}});
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}}), CommandReply::success("null"));
  // With the original file gone, the reprint can succeed only from a copy kept by the first print.
  std::filesystem::remove(label);
  // Each test has a database of its own, so the first journalled print has id 1.
  EXPECT_EQ(call("reprint_job", {{"jobId", 1}}), CommandReply::success("null"));
  auto files = printed(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(testing::pdf_page_count(files[1]), 1);
  auto jobs = nlohmann::json::parse(call("list_print_jobs", nlohmann::json::object()).body);
  // The reprint is journalled as a job of its own next to the first one.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["engine"], "pdfium");
  EXPECT_EQ(jobs[0]["printer"], "kx-label");
  EXPECT_EQ(jobs[0]["document"], "etykieta.pdf");

  auto status = nlohmann::json::parse(call("print_engine_status", nlohmann::json::object()).body);
  EXPECT_EQ(status["kind"], "pdfium");
  // `sumatraPath` carries the address of the print system, here the socket of the private
  // scheduler.
  EXPECT_EQ(status["sumatraPath"], (cups->dir() / "cups.sock").string());
}

TEST_F(Cups, WithoutTheSchedulerNothingIsListedAndTheViewerOpens) {
  // Points the CUPS client at a socket nobody listens on. The three results are collected first
  // and the default server is restored before any assertion, so a failing one cannot leave later
  // tests without a scheduler.
  cupsSetServer((folder.path() / "nobody.sock").c_str());
  auto listed = list_printers(services);
  auto status = print_engine_status(services);
  auto printed_kind = print_pdf_file(services, pdf("x.pdf", {PdfPage{}}), std::nullopt, 2);
  cupsSetServer(nullptr);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().event, "desktop.printers.enumerate");
  EXPECT_EQ(status.kind, PrintEngineKind::SystemViewer);
  ASSERT_TRUE(printed_kind);
  EXPECT_EQ(*printed_kind, PrintEngineKind::SystemViewer);
  // Two copies were asked for, yet the viewer opens once.
  EXPECT_EQ(viewer_opened.size(), 1u);
}

}  // namespace
}  // namespace kx
