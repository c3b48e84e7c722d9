/*
 * The tests send the printing commands through the router and check the reply, the jobs the
 * fixture's printers recorded, the spool folder and the journal table. A print checks its path or
 * bytes, takes printer and copies from the saved profile, prints a spool copy and adds a journal
 * row; a reprint starts from such a row and its spool copy. Replies to failed steps carry only a
 * translation key, so the tests read the exact cause from the log. Limits of the journal and of
 * the invoice size are tested by direct calls to the functions below the commands.
 */
#include "infrastructure/print_engine/printing_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "infrastructure/print_engine/print_documents.h"
#include "infrastructure/print_engine/print_fixture.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_settings.h"

namespace kx {
namespace {

using nlohmann::json;
using testing::PdfPage;

class Commands : public testing::PrintFixture {
 protected:
  void SetUp() override {
    // The base runs first, because the router and the registration below use what the fixture has
    // prepared.
    PrintFixture::SetUp();
    router = std::make_unique<Router>(app);
    register_printing_commands(*router, services);
    // A single page, so the page count of a recorded job equals the number of copies.
    label = pdf("etykieta.pdf", {PdfPage{}});
  }
  CommandReply call(std::string name, json payload = json::object()) {
    CommandReply reply;
    router->dispatch({std::move(name), std::move(payload)},
                     ReplyChannel([&](CommandReply r) { reply = std::move(r); }));
    return reply;
  }
  // Rows come newest first, so index 0 is the latest job. A refused listing is reported by the
  // EXPECT, but the function still goes on to parse the body.
  json jobs(json payload = json::object()) {
    auto reply = call("list_print_jobs", std::move(payload));
    EXPECT_TRUE(reply.ok) << reply.body;
    return json::parse(reply.body);
  }
  // Walks the log from its end, so an earlier error cannot hide the latest one. An empty string
  // means that no error was logged or the log could not be read.
  std::string last_error_event() {
    auto entries = dev_log_snapshot().value_or(std::vector<LogEntry>{});
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->level == "ERROR") return it->target;
    return "";
  }

  std::unique_ptr<Router> router;
  std::filesystem::path label;
  // The reply of a command that succeeds without a result is the JSON text null, not an empty
  // body.
  const CommandReply kNull = CommandReply::success("null");
  // The general failure reply. Different causes share it, so tests that expect it often check the
  // logged event too.
  const CommandReply kDesktop = CommandReply::failure("i18n:err_desktop_operation");
};

TEST_F(Commands, RegistersTheNineCommands) {
  for (const char* name :
       {"list_printers", "print_label", "print_invoice_pdf", "print_test_page", "print_engine_status",
        "get_print_settings", "save_print_settings", "list_print_jobs", "reprint_job"})
    EXPECT_TRUE(router->has(name)) << name;
}

TEST_F(Commands, PrintLabelSpoolsPrintsAndJournals) {
  // The label target comes first, the invoice target second.
  ASSERT_TRUE(print_settings_save(*database, {{"Zebra", 2}, {"Biuro", 1}}));
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}}), kNull);
  ASSERT_EQ(printers.jobs.size(), 1u);
  EXPECT_EQ(printers.jobs[0].printer, "Zebra");
  // Two copies of the one-page file arrive as two pages of one job, not as two jobs.
  EXPECT_EQ(printers.jobs[0].pages.size(), 2u);
  // The spool copy was printed, not the file itself.
  EXPECT_NE(printers.jobs[0].document, "etykieta.pdf");
  EXPECT_TRUE(printers.jobs[0].document.ends_with("-etykieta.pdf"));
  // Both sides are parsed, so blanks and member order do not matter here. The journal keeps the
  // file's own name, without the prefix of the spool copy.
  EXPECT_EQ(jobs(), json::parse(R"([{"id":1,"createdAt":"2025-01-02T03:04:05+00:00","kind":"label",
      "document":"etykieta.pdf","printer":"Zebra","copies":2,"engine":"pdfium","status":"ok","message":null,
      "reprintable":true}])"));
}

TEST_F(Commands, KindSelectsTheInvoiceProfileOnlyWhenExact) {
  ASSERT_TRUE(print_settings_save(*database, {{"Zebra", 1}, {"Biuro", 1}}));
  // "Invoice" with a capital is not refused; it falls back to the label profile and so goes to
  // Zebra.
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"kind", "Invoice"}}), kNull);
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"kind", "invoice"}}), kNull);
  EXPECT_EQ(printers.jobs[0].printer, "Zebra");
  EXPECT_EQ(printers.jobs[1].printer, "Biuro");
  // An override of spaces only falls back to the profile's printer; another is used trimmed.
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"printerName", "   "}}), kNull);
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"printerName", " Inna "}}), kNull);
  EXPECT_EQ(printers.jobs[2].printer, "Zebra");
  EXPECT_EQ(printers.jobs[3].printer, "Inna");
  // The journal records the printer really used, after the override, and not the profile's.
  EXPECT_EQ(jobs()[0]["printer"], "Inna");
}

TEST_F(Commands, PrintLabelChecksThePathFirst) {
  auto upper = pdf("ETYKIETA.PDF", {PdfPage{}});
  testing::write_text(folder.path() / "etykieta.pdf.txt", "x");
  struct Case {
    std::string path;
    std::string_view event;
    CommandReply reply;
  };
  // A file that is not there is said to be missing.
  const CommandReply missing = CommandReply::failure("i18n:err_print_file_missing");
  // An existing folder gets the same answer as a missing file, since only a file will do.
  // "etykieta.pdf.txt" exists but fails on its ending: ".pdf" inside the name is not enough.
  for (const Case& bad : {Case{folder.path().string(), "desktop.print.invalid_path", missing},
                          Case{(folder.path() / "none.pdf").string(), "desktop.print.invalid_path", missing},
                          Case{(folder.path() / "etykieta.pdf.txt").string(), "desktop.print.not_pdf", kDesktop}}) {
    EXPECT_EQ(call("print_label", {{"pdfPath", bad.path}}), bad.reply) << bad.path;
    EXPECT_EQ(last_error_event(), bad.event) << bad.path;
  }
  EXPECT_EQ(jobs(), json::array());  // nothing reached the engine
  EXPECT_EQ(call("print_label", {{"pdfPath", upper.string()}}), kNull);
  EXPECT_FALSE(call("print_label").ok);  // pdfPath is required
}

TEST_F(Commands, InvoiceBytesAreBounded) {
  // A real PDF padded with blanks to exactly the limit. It must pass, and the one byte added
  // further down must tip it over.
  std::vector<std::uint8_t> largest(kMaxInvoicePdfBytes, ' ');
  auto pdf_text = testing::pdf_file({PdfPage{}});
  std::copy(pdf_text.begin(), pdf_text.end(), largest.begin());
  EXPECT_TRUE(print_invoice_pdf(services, *database, largest, "FV 1/2025", std::nullopt));
  largest.push_back(' ');
  auto too_large = print_invoice_pdf(services, *database, largest, "FV 1/2025", std::nullopt);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().event, "desktop.invoice_print.invalid_pdf");
  EXPECT_EQ(too_large.error().detail, "invoice PDF is empty or exceeds 20 MB");
  // An empty list is refused by the same check as an oversized one.
  EXPECT_EQ(call("print_invoice_pdf", {{"pdfBytes", json::array()}, {"fileName", "x"}}), kDesktop);

  EXPECT_EQ(call("print_invoice_pdf", {{"pdfBytes", testing::bytes_of(pdf_text)}, {"fileName", "Faktura FV 12/2024"}}),
            kNull);
  auto listed = jobs();
  // Only the two accepted prints left rows, the direct call and the last command; the refused ones
  // never reached the journal.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["document"], "Faktura-FV-12-2024.pdf");
  EXPECT_EQ(listed[0]["kind"], "invoice");
}

TEST_F(Commands, AFailedPrintIsJournaledAndStaysReprintable) {
  printers.fail_step = "open";
  printers.submit_error = SubmitError{true, "no printer named Zebra"};
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}}),
            CommandReply::failure("i18n:err_print_printer_refused"));
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 1u);
  // No engine is named because the print failed. The spool copy was made before that and is kept,
  // which is why the row can still be reprinted.
  EXPECT_EQ(listed[0]["engine"], nullptr);
  EXPECT_EQ(listed[0]["status"], "error");
  EXPECT_EQ(listed[0]["message"], "i18n:err_print_printer_refused");
  EXPECT_EQ(listed[0]["reprintable"], true);
}

TEST_F(Commands, ListingLimits) {
  // 205 rows exceed the listing's cap of 200 but stay under the 240 the journal keeps, so the
  // counts below come from the listing alone.
  for (int index = 0; index < 205; ++index) {
    PrintJobRecord record{
        PrintProfile::Label, "d" + std::to_string(index), std::nullopt, 1, "pdfium", "ok", std::nullopt, "/nowhere"};
    print_job_record(services, *database, record);
  }
  EXPECT_EQ(jobs().size(), 30u);
  // The limit is clamped to 1 through 200: 0 gives one row and 500 gives 200, while leaving it out
  // gives 30. Negative and fractional numbers are not clamped but refused as arguments.
  EXPECT_EQ(jobs({{"limit", 0}}).size(), 1u);
  EXPECT_EQ(jobs({{"limit", 500}}).size(), 200u);
  EXPECT_EQ(jobs({{"limit", 2}})[0]["document"], "d204");  // newest first
  EXPECT_FALSE(call("list_print_jobs", {{"limit", -1}}).ok);
  EXPECT_FALSE(call("list_print_jobs", {{"limit", 1.5}}).ok);
}

TEST_F(Commands, TheJournalKeeps240Rows) {
  for (int index = 0; index < 241; ++index) {
    PrintJobRecord record{
        PrintProfile::Invoice, "d" + std::to_string(index), "P", 1, std::nullopt, "error", "i18n:x", "/nowhere"};
    print_job_record(services, *database, record);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 240);
  // The 241st row pushes out id 1, which leaves ids 2 through 241.
  EXPECT_EQ(count("SELECT MIN(id) FROM print_jobs"), 2);
}

TEST_F(Commands, ABrokenLockLosesTheRowWithoutFailingTheCaller) {
  database->mutex().mark_poisoned();
  // There is no result to check: a row that cannot be written shows only as an error in the log.
  print_job_record(services, *database,
                   {PrintProfile::Label, "d", std::nullopt, 1, "pdfium", "ok", std::nullopt, "/x"});
  EXPECT_EQ(last_error_event(), "desktop.printer.database_lock");
}

TEST_F(Commands, ReprintUsesTheProfilesCurrentCopiesAndTheRowsPrinter) {
  ASSERT_TRUE(print_settings_save(*database, {{"Zebra", 1}, {"Biuro", 1}}));
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"kind", "invoice"}, {"printerName", "Inna"}}), kNull);
  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}, {"kind", "invoice"}}), kNull);
  // The invoice profile changes after both prints, so the reprints show which values come from the
  // row and which from the current settings.
  ASSERT_TRUE(print_settings_save(*database, {{"Zebra", 1}, {"Nowa", 3}}));
  std::filesystem::remove(label);  // the reprint needs only the spool copy

  EXPECT_EQ(call("reprint_job", {{"jobId", 1}}), kNull);
  EXPECT_EQ(printers.jobs.back().printer, "Inna");
  // Row 1 was printed with one copy, but the invoice profile now says 3, so the one-page file
  // gives three pages.
  EXPECT_EQ(printers.jobs.back().pages.size(), 3u);
  EXPECT_EQ(call("reprint_job", {{"jobId", 2}}), kNull);
  EXPECT_EQ(printers.jobs.back().printer, "Biuro");  // the row's printer wins over the profile's
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0]["copies"], 3);
  EXPECT_EQ(listed[0]["document"], "etykieta.pdf");
  // The list is newest first, so index 3 is row 1: a reprint adds a row of its own and leaves the
  // old one alone.
  EXPECT_EQ(listed[3]["copies"], 1);  // the old rows stay as they were

  // A row whose printer is null takes the profile's printer.
  PrintJobRecord record{PrintProfile::Invoice,
                        "x.pdf",
                        std::nullopt,
                        1,
                        "pdfium",
                        "ok",
                        std::nullopt,
                        std::filesystem::path(printers.jobs[0].document).is_absolute() ? "" : ""};
  // Any file in the folder will do, because every print in this test spooled the same label.
  auto spool_file = *std::filesystem::directory_iterator(spool());
  record.spool_path = spool_file.path();
  print_job_record(services, *database, record);
  // Two prints and two reprints took ids 1 through 4, so the row added by hand has id 5.
  EXPECT_EQ(call("reprint_job", {{"jobId", 5}}), kNull);
  EXPECT_EQ(printers.jobs.back().printer, "Nowa");
}

TEST_F(Commands, ReprintFailures) {
  EXPECT_EQ(call("reprint_job", {{"jobId", 999}}), kDesktop);
  EXPECT_EQ(last_error_event(), "desktop.print.job_missing");
  auto logged = testing::log_entries("desktop.print.job_missing");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "key=err_desktop_operation detail=print job 999 not found");

  EXPECT_EQ(call("print_label", {{"pdfPath", label.string()}}), kNull);
  std::filesystem::remove_all(spool());
  // The flag follows the spool file as it is at listing time: the print succeeded, yet the row
  // stops being reprintable once the file is gone.
  EXPECT_EQ(jobs()[0]["reprintable"], false);
  EXPECT_EQ(call("reprint_job", {{"jobId", 1}}), kDesktop);
  EXPECT_EQ(last_error_event(), "desktop.print.spool_missing");
  // Still the one row of the first print: a reprint that finds no spool file adds nothing to the
  // journal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 1);
}

TEST_F(Commands, PrinterListAndEngineStatusReplies) {
  printers.records = {{"Zeta", 3, {}, 0}, {"Etykiety", 5, {}, 2}, {"alpha", 3, {"offline-report"}, 0}};
  // The text is compared exactly, so the member order is part of the reply. Etykiety has state 5
  // and no reasons, hence paused; as the default it comes before alpha, and Zeta follows by name.
  EXPECT_EQ(call("list_printers"),
            CommandReply::success(
                R"([{"name":"Etykiety","isDefault":true,"offline":false,"status":"print_status_paused","jobs":2},)"
                R"({"name":"alpha","isDefault":false,"offline":true,"status":"print_status_offline","jobs":0},)"
                R"({"name":"Zeta","isDefault":false,"offline":false,"status":"print_status_ready","jobs":0}])"));
  printers.list_error = PrinterSystemError{"cannot list the printers: Forbidden", 0x0401};
  EXPECT_EQ(call("list_printers"), kDesktop);

  // The keys do not describe their values here: pdfiumPath carries the path of a poppler library
  // and sumatraPath the CUPS socket.
  EXPECT_EQ(call("print_engine_status"),
            CommandReply::success(R"({"kind":"pdfium","silent":true,"pdfiumPath":"/usr/lib/libpoppler-cpp.so.0",)"
                                  R"("sumatraPath":"/run/cups/cups.sock","hint":"print_engine_hint_ok"})"));
}

}  // namespace
}  // namespace kx
