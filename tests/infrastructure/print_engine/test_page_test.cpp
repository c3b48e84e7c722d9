#include "infrastructure/print_engine/test_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "infrastructure/print_engine/print_fixture.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"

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
  ASSERT_EQ(content.size(), 285u);
  const std::string expected =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>\nendobj\n"
      "4 0 obj\n<< /Length 285 >>\nstream\n" + content + "endstream\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "xref\n0 6\n"
      "0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000058 00000 n \n"
      "0000000115 00000 n \n"
      "0000000241 00000 n \n"
      "0000000576 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n673\n%%EOF\n";
  EXPECT_EQ(pdf, expected);
  EXPECT_EQ(pdf.size(), 856u);
  EXPECT_EQ(pdf.find("xref"), 673u);
}

TEST(TestPage, InvoiceProfileName) {
  EXPECT_NE(test_page_pdf("HP", PrintProfile::Invoice, "t").find("(Profil: faktury) Tj"), std::string::npos);
}

TEST(TestPage, SanitizesOneDotPerCharacter) {
  EXPECT_EQ(pdf_text_sanitize("Drukarka (biuro)"), "Drukarka .biuro.");
  EXPECT_EQ(pdf_text_sanitize("Łódź HP"), "..d. HP");
  EXPECT_EQ(pdf_text_sanitize("a\\b"), "a.b");
}

class TestPageCommand : public testing::PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
  }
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
  ASSERT_TRUE(print_test_page(services, *database, std::string("   "), std::string("invoice")));
  ASSERT_EQ(printers.jobs.size(), 1u);
  EXPECT_EQ(printers.jobs[0].printer, "Biuro (HP)");
  EXPECT_EQ(printers.jobs[0].pages.size(), 1u);  // one copy, not the profile's four
  EXPECT_GT(printers.jobs[0].pages[0].inked, 0);
  std::string sheet = printed_sheet();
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
  ASSERT_TRUE(print_test_page(services, *database, std::nullopt, std::nullopt));
  EXPECT_EQ(printers.jobs.back().printer, "Etykiety");
  EXPECT_NE(printed_sheet().find("(Profil: etykiety przewozowe) Tj"), std::string::npos);

  // Nothing known: "-" reaches the engine as a printer name and the fallback decides.
  std::filesystem::remove_all(spool());
  printers.default_name.reset();
  printers.fail_step = "open";
  ASSERT_TRUE(print_test_page(services, *database, std::nullopt, std::string("label")));
  EXPECT_NE(printed_sheet().find("(Drukarka: -) Tj"), std::string::npos);
  ASSERT_EQ(printers.submissions.size(), 1u);
  EXPECT_EQ(printers.submissions[0].printer, "-");
  auto jobs = list_print_jobs(*database, std::nullopt).value();
  EXPECT_EQ(jobs[0].printer, "-");
  EXPECT_EQ(jobs[0].engine, "sumatra");
}

}  // namespace
}  // namespace kx
