/*
 * Drives the print engine against the recording print system, so each step can be inspected or
 * made to fail without a printer. A print first takes the raster road, where rendered pages go
 * into one job. If that road fails or has no renderer, the PDF itself is submitted once per copy,
 * and where no print system is present the system viewer opens instead. The tests set the
 * recorder's fields before the call, then read its jobs and submissions, the opened files and the
 * log to see which road was taken.
 */
#include "infrastructure/print_engine/print_engine.h"

#include <gtest/gtest.h>

#include "infrastructure/print_engine/print_fixture.h"

namespace kx {
namespace {

using testing::PdfPage;

class Engine : public testing::PrintFixture {
 protected:
  std::filesystem::path two_pages() { return pdf("two.pdf", {PdfPage{}, PdfPage{}}); }
  // Counts the warnings logged when the raster road was tried and failed. Zero after a fallback
  // means that road was never started.
  std::size_t warn_lines() { return testing::log_entries("desktop.print.pdfium").size(); }
};

TEST_F(Engine, OneJobHoldsEveryCopyPageAfterPage) {
  auto printed = print_pdf_file(services, two_pages(), std::string("Zebra"), 3);
  ASSERT_TRUE(printed) << printed.error().debug();
  EXPECT_EQ(*printed, PrintEngineKind::Pdfium);
  ASSERT_EQ(printers.jobs.size(), 1u);
  const auto& job = printers.jobs[0];
  EXPECT_EQ(job.printer, "Zebra");
  EXPECT_EQ(job.document, "two.pdf");
  EXPECT_TRUE(job.finished);
  // Two pages times three copies.
  EXPECT_EQ(job.pages.size(), 6u);
  // An A6 page on an A6 area at 72 dpi fills it; the black square was rendered.
  EXPECT_EQ(job.pages[0].placement.width, 298);
  EXPECT_EQ(job.pages[0].placement.height, 420);
  // The square is 100 x 100 points and one point is one pixel at 72 dpi, so about 10,000 dark
  // pixels are expected; the tolerance leaves room for its edges.
  EXPECT_NEAR(job.pages[0].inked, 100 * 100, 300);
  EXPECT_EQ(warn_lines(), 0u);
}

// Counts outside the range are clamped, not refused: 0 prints one copy and 60 prints fifty.
TEST_F(Engine, CopiesAreBetweenOneAndFifty) {
  auto one = pdf("one.pdf", {PdfPage{}});
  ASSERT_TRUE(print_pdf_file(services, one, std::nullopt, 0));
  ASSERT_TRUE(print_pdf_file(services, one, std::nullopt, 60));
  EXPECT_EQ(printers.jobs[0].pages.size(), 1u);
  EXPECT_EQ(printers.jobs[1].pages.size(), 50u);
}

TEST_F(Engine, BlankPrinterMeansTheDefault) {
  // A name of spaces and tabs alone counts as no name, so the recorder's default printer is
  // opened.
  ASSERT_TRUE(print_pdf_file(services, two_pages(), std::string(" \t "), 1));
  EXPECT_EQ(printers.jobs[0].printer, "Etykiety");
}

TEST_F(Engine, TurnsAPortraitPageForALandscapeArea) {
  // A landscape area of 420 x 298 pixels at 72 dpi. The 298 x 420 page is turned a quarter, so the
  // rendered source has to come out 420 wide.
  printers.geometry = {420, 298, 0, 0, 420, 298, 72, 72};
  ASSERT_TRUE(print_pdf_file(services, pdf("one.pdf", {PdfPage{}}), std::nullopt, 1));
  const auto& page = printers.jobs[0].pages[0];
  EXPECT_EQ(page.source_width, 420);
  EXPECT_EQ(page.source_height, 298);
  // The page's own /Rotate counts: a page turned by its document is landscape already.
  PdfPage turned;
  // Displayed at 90 degrees, the 298 x 420 page is already 420 x 298 and needs no further turn.
  // The ink check below shows that the square is still on the page.
  turned.rotate = 90;
  ASSERT_TRUE(print_pdf_file(services, pdf("turned.pdf", {turned}), std::nullopt, 1));
  EXPECT_EQ(printers.jobs[1].pages[0].source_width, 420);
  EXPECT_EQ(printers.jobs[1].pages[0].source_height, 298);
  EXPECT_NEAR(printers.jobs[1].pages[0].inked, 100 * 100, 300);
}

TEST_F(Engine, NoPrinterAtAllFailsTheRasterRoadAndTheFallbackDecides) {
  printers.default_name.reset();
  auto printed = print_pdf_file(services, two_pages(), std::nullopt, 2);
  // The recorder still accepts submissions, so the print succeeds although the raster road found
  // no printer.
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, PrintEngineKind::Sumatra);
  // The raster road gave up before opening any printer, so there is no job to cancel.
  EXPECT_TRUE(printers.jobs.empty());
  auto warnings = testing::log_entries("desktop.print.pdfium");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, "WARN");
  EXPECT_EQ(warnings[0].message,
            "Druk rastrowy (poppler, CUPS) zawiódł (i18n:err_print_no_printer), przechodzę na fallback");
  // The cause is logged under its own target, in addition to the warning about the fallback.
  EXPECT_EQ(testing::log_entries("desktop.print.no_printer").size(), 1u);
  // One submission per copy, to the default (no printer named).
  ASSERT_EQ(printers.submissions.size(), 2u);
  EXPECT_EQ(printers.submissions[0].printer, std::nullopt);
}

TEST_F(Engine, WithoutTheRendererTheFallbackRunsWithoutAWarning) {
  // A missing renderer is a normal setup and not a failure, so the fallback runs silently.
  services.raster_library = [] { return std::optional<std::filesystem::path>(); };
  auto printed = print_pdf_file(services, two_pages(), std::string("Zebra"), 1);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, PrintEngineKind::Sumatra);
  EXPECT_EQ(warn_lines(), 0u);
}

// Each failing step: the raster job is withdrawn, never finished, and the
// whole document goes to the fallback once per copy.
struct StepCase {
  // The name is compared with the recorder's step names, and `at` says which call of that step
  // within the job is refused. `event` is the log target expected for it.
  const char* step;
  int at;
  std::string_view event;
};

// Engine already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailingStep : public Engine, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FailingStep, CancelsTheJobAndFallsBack) {
  printers.fail_step = GetParam().step;
  printers.fail_at = GetParam().at;
  auto printed = print_pdf_file(services, two_pages(), std::string("Zebra"), 2);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, PrintEngineKind::Sumatra);
  EXPECT_EQ(testing::log_entries(GetParam().event).size(), 1u);
  EXPECT_EQ(warn_lines(), 1u);
  // When opening is refused no job is ever recorded, so the cancellation can be checked only for
  // the later steps.
  if (!printers.jobs.empty()) {
    EXPECT_TRUE(printers.jobs[0].cancelled);
    EXPECT_FALSE(printers.jobs[0].finished);
  }
  EXPECT_EQ(printers.finished_pages(), 0);
  // One submission per copy, whatever the raster job had already received. That job was cancelled,
  // so its pages do not come out in addition.
  ASSERT_EQ(printers.submissions.size(), 2u);
  EXPECT_EQ(printers.submissions[0].printer, "Zebra");
}

// Two pages in two copies make four page calls, so refusing the third `send_page` leaves two pages
// already accepted. The step also becomes the test's name suffix, so it must stay unique among the
// cases and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, FailingStep,
                         ::testing::Values(StepCase{"open", 1, "desktop.print.open_printer"},
                                           StepCase{"start_job", 1, "desktop.print.start_doc"},
                                           // A page refused in the middle: pages already sent are withdrawn.
                                           StepCase{"start_page", 2, "desktop.print.start_page"},
                                           StepCase{"send_page", 3, "desktop.print.blit"},
                                           StepCase{"finish_job", 1, "desktop.print.end_doc"}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.step); });

TEST_F(Engine, AnEmptyPrintableAreaIsADeviceFailure) {
  // The printer opens normally and its geometry is rejected afterwards, which is why a job exists
  // and must be cancelled.
  printers.geometry.area_width = 0;
  ASSERT_TRUE(print_pdf_file(services, two_pages(), std::string("Zebra"), 1));
  EXPECT_EQ(testing::log_entries("desktop.print.device_caps").size(), 1u);
  EXPECT_TRUE(printers.jobs[0].cancelled);
}

TEST_F(Engine, APageThatCannotBeLoadedFailsThePrint) {
  // Page 2 of 3 is missing from the file (poppler then counts the pages
  // after it one short): nothing of the job prints, the fallback gets the
  // whole document.
  auto broken = pdf("broken.pdf", {PdfPage{}, PdfPage{}, PdfPage{}}, 2);
  auto printed = print_pdf_file(services, broken, std::string("Zebra"), 1);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, PrintEngineKind::Sumatra);
  auto render = testing::log_entries("desktop.print.render");
  ASSERT_EQ(render.size(), 1u);
  EXPECT_NE(render[0].message.find("cannot be loaded"), std::string::npos);
  EXPECT_TRUE(printers.jobs[0].cancelled);
  // Pages sent before the broken one do not count, because their job never finished.
  EXPECT_EQ(printers.finished_pages(), 0);
}

TEST_F(Engine, AFileThatIsNoPdfFailsToLoad) {
  auto junk = folder.path() / "junk.pdf";
  testing::write_text(junk, "not a pdf");
  // The recorder does not look into the file, so the fallback accepts it and the print as a whole
  // succeeds.
  ASSERT_TRUE(print_pdf_file(services, junk, std::nullopt, 1));
  EXPECT_EQ(testing::log_entries("desktop.print.pdfium_load").size(), 1u);
  // The document is loaded before a printer is opened, so no job was started.
  EXPECT_TRUE(printers.jobs.empty());
}

TEST_F(Engine, FallbackFailuresAreThePrintsFailure) {
  // Refusing the open forces each print below onto the fallback, whose own error then becomes the
  // result.
  printers.fail_step = "open";
  // True marks a refusal by the print system; false, used further down, marks one that did not
  // answer.
  printers.submit_error = SubmitError{true, "no printer named Zebra"};
  auto refused = print_pdf_file(services, two_pages(), std::string("Zebra"), 3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "desktop.print.failed");
  EXPECT_EQ(refused.error().display(), "i18n:err_print_printer_refused");
  EXPECT_EQ(printers.submissions.size(), 1u);  // the first refused copy ends it

  // Nothing named and no default: the seller is told the printer is missing.
  printers.default_name.reset();
  printers.submit_error = SubmitError{true, "No default destination."};
  auto none = print_pdf_file(services, two_pages(), std::nullopt, 1);
  ASSERT_FALSE(none);
  // The refusal flag is the same as above, but with no printer named and no default the message
  // changes.
  EXPECT_EQ(none.error().display(), "i18n:err_print_no_printer");

  // A print system that does not answer keeps the kind's code: trying again may help.
  printers.submit_error = SubmitError{false, "the print system did not answer in time"};
  auto unreachable = print_pdf_file(services, two_pages(), std::string("Zebra"), 1);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().event, "desktop.print.execute");
  EXPECT_EQ(unreachable.error().detail, "the print system did not answer in time");
  EXPECT_EQ(unreachable.error().display(), "i18n:err_desktop_operation");
}

TEST_F(Engine, FallbackKeepsThePrinterArgumentUntrimmed) {
  // The fallback is called directly here. It passes a name on with its spaces, yet still treats a
  // name of nothing but spaces as none.
  auto printed = print_pdf_fallback(services, two_pages(), std::string(" Zebra "), 1);
  ASSERT_TRUE(printed);
  EXPECT_EQ(printers.submissions[0].printer, " Zebra ");
  ASSERT_TRUE(print_pdf_fallback(services, two_pages(), std::string("   "), 1));
  EXPECT_EQ(printers.submissions[1].printer, std::nullopt);
}

TEST_F(Engine, WithoutAPrintSystemTheViewerOpensOnceWhateverTheCopies) {
  // Without a scheduler address there is nothing to submit to, and the refused open rules out the
  // raster road, so only the viewer is left.
  printers.scheduler.reset();
  printers.fail_step = "open";
  auto file = two_pages();
  auto printed = print_pdf_file(services, file, std::nullopt, 3);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, PrintEngineKind::SystemViewer);
  EXPECT_EQ(viewer_opened, (std::vector<std::filesystem::path>{file}));

  viewer_error = "xdg-open exited with status 4";
  auto refused = print_pdf_fallback(services, file, std::nullopt, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "desktop.print.open_fallback");
  EXPECT_EQ(refused.error().detail, "xdg-open exited with status 4");
  EXPECT_EQ(refused.error().display(), "i18n:err_print_no_viewer");

  // `viewer_error` is still set, yet the detail speaks of the missing file, so the file is checked
  // before the viewer's result matters.
  auto gone = print_pdf_fallback(services, folder.path() / "gone.pdf", std::nullopt, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().event, "desktop.print.open_fallback");
  EXPECT_EQ(gone.error().detail, "No such file or directory (os error 2)");
}

TEST_F(Engine, StatusNamesTheFirstRoad) {
  // The roads are taken away one by one below, and the status must name the best one left each
  // time. `silent` is false only when the viewer is all that remains.
  PrintEngineStatus both = print_engine_status(services);
  EXPECT_EQ(both.kind, PrintEngineKind::Pdfium);
  EXPECT_TRUE(both.silent);
  EXPECT_EQ(both.raster_library, "/usr/lib/libpoppler-cpp.so.0");
  EXPECT_EQ(both.print_system, "/run/cups/cups.sock");
  EXPECT_EQ(both.hint, "print_engine_hint_ok");

  services.raster_library = [] { return std::optional<std::filesystem::path>(); };
  PrintEngineStatus print_system_only = print_engine_status(services);
  EXPECT_EQ(print_system_only.kind, PrintEngineKind::Sumatra);
  EXPECT_TRUE(print_system_only.silent);
  EXPECT_EQ(print_system_only.raster_library, std::nullopt);
  EXPECT_EQ(print_system_only.hint, "print_engine_hint_sumatra");

  printers.scheduler.reset();
  PrintEngineStatus neither = print_engine_status(services);
  EXPECT_EQ(neither.kind, PrintEngineKind::SystemViewer);
  EXPECT_FALSE(neither.silent);
  EXPECT_EQ(neither.print_system, std::nullopt);
  EXPECT_EQ(neither.hint, "print_engine_hint_none");
}

}  // namespace
}  // namespace kx
