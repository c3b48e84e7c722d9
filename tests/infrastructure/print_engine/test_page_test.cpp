/*
 * Checks the printer test sheet at two levels: the PDF text that test_page_pdf builds, and the
 * whole print command that sends it out. The first tests call the pure functions and compare
 * bytes. The command tests run print_test_page against fake printers and a real journal table,
 * then read back the engine's jobs, the spooled sheet and the journal row. The last suite closes
 * the normal printing routes and lets small shell scripts decide whether the sheet counts as
 * printed.
 */
#include "infrastructure/print_engine/test_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "infrastructure/print_engine/print_fixture.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"
#include "platform/print/viewer_launch.h"

namespace kx {
namespace {

TEST(TestPage, ExactBytes) {
  std::string pdf = test_page_pdf("-", PrintProfile::Label, "2025-01-02 03:04:05");
  const std::string content =
      "BT 1 0 0 1 56 760 Tm 26 TL\n"
      "/F1 22 Tf\n(Kartonix - strona testowa) Tj T*\n"
      "/F1 12 Tf\n(Drukarka: -) Tj T*\n"
      "/F1 12 Tf\n(Profil: etykiety przewozowe) Tj T*\n"
      "/F1 12 Tf\n(Data: 2025-01-02 03:04:05) Tj T*\n"
      "/F1 10 Tf\n(Jesli widzisz ten tekst, druk dziala poprawnie.) Tj T*\n"
      "ET\n0.6 w 40 40 515 762 re S\n";
  // The same 285 stands in the /Length entry of object 4 below, so a change to the sheet's text
  // must update both, and the last two offsets as well.
  ASSERT_EQ(content.size(), 285u);
  const std::string expected =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>\nendobj\n"
      "4 0 obj\n<< /Length 285 >>\nstream\n" +
      content +
      "endstream\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "xref\n0 6\n"
      "0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000058 00000 n \n"
      "0000000115 00000 n \n"
      "0000000241 00000 n \n"
      "0000000576 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n673\n%%EOF\n";
  // Each xref entry is the byte offset of its object. Object 1 starts at 9, right after the nine
  // bytes of the header line. Object 4 starts at 241 and takes 33 bytes up to the stream, 285 of
  // content and 17 to close, which puts object 5 at 576.
  EXPECT_EQ(pdf, expected);
  EXPECT_EQ(pdf.size(), 856u);
  // The first match is the table itself, since "startxref" comes later. It must equal the number
  // written under startxref.
  EXPECT_EQ(pdf.find("xref"), 673u);
}

TEST(TestPage, InvoiceProfileName) {
  EXPECT_NE(test_page_pdf("HP", PrintProfile::Invoice, "t").find("(Profil: faktury) Tj"), std::string::npos);
}

// Parentheses and backslashes delimit or escape PDF strings, so they become dots. A letter outside
// ASCII gives one dot although it takes two bytes in UTF-8: "Łódź" becomes "..d.", not a dot per
// byte.
TEST(TestPage, SanitizesOneDotPerCharacter) {
  EXPECT_EQ(pdf_text_sanitize("Drukarka (biuro)"), "Drukarka .biuro.");
  EXPECT_EQ(pdf_text_sanitize("Łódź HP"), "..d. HP");
  EXPECT_EQ(pdf_text_sanitize("a\\b"), "a.b");
}

class TestPageCommand : public testing::PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    // The sheet prints a time without an offset while the journal stores one with +00:00. Fixing
    // the zone to UTC makes both show 03:04:05 on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Directory order is unspecified, so the result is definite only while the spool holds a single
  // file. An empty spool gives an empty string.
  std::string printed_sheet() {
    // The one spool file is the sheet that went to the engine.
    for (const auto& entry : std::filesystem::directory_iterator(spool())) {
      std::ifstream in(entry.path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return "";
  }
};

TEST_F(TestPageCommand, PrintsOneCopyOnTheProfilePrinterAndJournalsIt) {
  ASSERT_TRUE(print_settings_save(*database, {{"Zebra", 3}, {"Biuro (HP)", 4}}));
  // A printer name of blanks counts as not given, so the invoice profile's saved printer is used.
  ASSERT_TRUE(print_test_page(services, *database, std::string("   "), std::string("invoice")));
  ASSERT_EQ(printers.jobs.size(), 1u);
  EXPECT_EQ(printers.jobs[0].printer, "Biuro (HP)");
  EXPECT_EQ(printers.jobs[0].pages.size(), 1u);  // one copy, not the profile's four
  EXPECT_GT(printers.jobs[0].pages[0].inked, 0);
  std::string sheet = printed_sheet();
  // The raw name goes to the engine and the journal. Only the sheet's own text has the parentheses
  // replaced.
  EXPECT_EQ(sheet, test_page_pdf("Biuro (HP)", PrintProfile::Invoice, "2025-01-02 03:04:05"));
  EXPECT_NE(sheet.find("(Drukarka: Biuro .HP.) Tj"), std::string::npos);

  auto jobs = list_print_jobs(*database, std::nullopt);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].document, "strona-testowa.pdf");
  EXPECT_EQ((*jobs)[0].kind, "invoice");
  EXPECT_EQ((*jobs)[0].copies, 1);
  EXPECT_EQ((*jobs)[0].printer, "Biuro (HP)");
  EXPECT_EQ((*jobs)[0].engine, "pdfium");
  EXPECT_EQ((*jobs)[0].created_at, "2025-01-02T03:04:05+00:00");
}

TEST_F(TestPageCommand, PrinterTextFallsBackToTheDefaultThenADash) {
  // With neither printer nor profile given, the system default printer and the label profile
  // apply.
  ASSERT_TRUE(print_test_page(services, *database, std::nullopt, std::nullopt));
  EXPECT_EQ(printers.jobs.back().printer, "Etykiety");
  EXPECT_NE(printed_sheet().find("(Profil: etykiety przewozowe) Tj"), std::string::npos);

  // Nothing known: "-" reaches the engine as a printer name and the fallback decides.
  std::filesystem::remove_all(spool());
  // Without a default name and without saved settings, no source for a printer name is left.
  printers.default_name.reset();
  printers.fail_step = "open";
  ASSERT_TRUE(print_test_page(services, *database, std::nullopt, std::string("label")));
  EXPECT_NE(printed_sheet().find("(Drukarka: -) Tj"), std::string::npos);
  ASSERT_EQ(printers.submissions.size(), 1u);
  EXPECT_EQ(printers.submissions[0].printer, "-");
  auto jobs = list_print_jobs(*database, std::nullopt).value();
  // The journal now holds both prints, and the later one is expected first.
  EXPECT_EQ(jobs[0].printer, "-");
  EXPECT_EQ(jobs[0].engine, "sumatra");
}

// No print system and no renderer: the sheet can only reach the user through
// the application's own viewer road, here a stand-in helper that ends as the
// row says. The reply and the journal row follow what the helper said.
struct ViewerCase {
  const char* name;
  const char* helper;  // the stand-in's script body; null: no helper at all
  bool printed;
};

// WithParamInterface adds only the parameter, because the base fixture already brings in gtest's
// Test class.
class ViewerRoad : public TestPageCommand, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(ViewerRoad, TheSheetIsReportedPrintedOnlyWhenTheViewerTookIt) {
  const ViewerCase& given = GetParam();
  // The path is passed on even when no script is written, so the NoHelper row launches a file that
  // does not exist.
  auto helper = folder.path() / "viewer";
  if (given.helper) {
    // The temporary stream closes at the end of this statement. The script is therefore complete,
    // and no longer open for writing, when it is executed.
    std::ofstream(helper) << "#!/bin/sh\n" << given.helper << "\n";
    ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  }
  services.open_viewer = viewer_opener(ViewerLaunch{helper.string(), std::chrono::milliseconds(2000)});
  services.raster_library = nullptr;
  printers.scheduler.reset();
  printers.default_name.reset();

  auto printed = print_test_page(services, *database, std::nullopt, std::string("label"));
  auto jobs = list_print_jobs(*database, std::nullopt).value();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].document, "strona-testowa.pdf");
  EXPECT_EQ(jobs[0].printer, "-");
  // The sheet can be printed again from the journal whether or not the viewer took it.
  EXPECT_TRUE(jobs[0].reprintable);
  if (given.printed) {
    ASSERT_TRUE(printed);
    EXPECT_EQ(jobs[0].status, "ok");
    EXPECT_EQ(jobs[0].engine, "system_viewer");
    EXPECT_EQ(jobs[0].message, std::nullopt);
  } else {
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().event, "desktop.print.open_fallback");
    EXPECT_EQ(jobs[0].status, "error");
    EXPECT_EQ(jobs[0].engine, std::nullopt);
    EXPECT_EQ(jobs[0].message, "i18n:err_print_no_viewer");
  }
}

// In the KilledHelper row $$ is the script's own process id, so the helper ends by a signal
// instead of an exit code. The names become part of the test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Helpers, ViewerRoad,
                         ::testing::Values(ViewerCase{"Opened", "exit 0", true},
                                           // xdg-open's answer on a desktop without any PDF handler
                                           ViewerCase{"NoHandler", "exit 3", false},
                                           ViewerCase{"KilledHelper", "kill -9 $$", false},
                                           ViewerCase{"NoHelper", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx
