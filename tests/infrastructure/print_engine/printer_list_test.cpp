/*
 * The tests cover how the print system's raw printer records become the list the program offers.
 * One function reduces a state number and its reason words to a status key and an offline flag;
 * another turns the records into entries, default first and the rest by name. Both are pure and
 * are fed with literals, while the last test calls list_printers against the fixture's print
 * system to check how an error is passed on.
 */
#include "infrastructure/print_engine/printer_list.h"

#include <gtest/gtest.h>

#include "infrastructure/print_engine/print_fixture.h"

namespace kx {
namespace {

struct StatusCase {
  const char* name;
  // The IPP printer state: 3 is idle, 4 is processing, 5 is stopped.
  int state;
  std::vector<std::string> reasons;
  std::string_view key;
  bool offline;
};

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, MapsStateAndReasons) {
  const auto& status_case = GetParam();
  PrinterStatus status = printer_status_of(status_case.state, status_case.reasons);
  EXPECT_EQ(status.key, status_case.key);
  EXPECT_EQ(status.offline, status_case.offline);
}

// Reasons are weighed by rank, not by their place in the list: offline-report stands second in its
// case and still wins. A paper jam beats the paused state, which is reported only when no such
// cause is given. The ending matters for general reasons, as toner-empty-error is an error while
// toner-low-warning leaves the printer ready, but media-needed counts as paper out even as a
// warning.
INSTANTIATE_TEST_SUITE_P(
    Printers, StatusTable,
    ::testing::Values(
        StatusCase{"idle", 3, {}, "print_status_ready", false},
        // Offline wins over paper out, and sets the flag.
        StatusCase{"offline_and_paper_out", 3, {"media-empty-error", "offline-report"}, "print_status_offline", true},
        StatusCase{"paper_out", 4, {"media-empty-error"}, "print_status_paper_out", false},
        StatusCase{"paper_needed", 3, {"media-needed-warning"}, "print_status_paper_out", false},
        StatusCase{"paper_jam_before_paused", 5, {"media-jam-error", "paused"}, "print_status_paper_jam", false},
        StatusCase{"stopped_queue", 5, {}, "print_status_paused", false},
        StatusCase{"paused_reason", 3, {"paused"}, "print_status_paused", false},
        StatusCase{"other_error", 3, {"other-error"}, "print_status_error", false},
        StatusCase{"toner_error", 4, {"toner-empty-error"}, "print_status_error", false},
        // A warning or report alone is not an error; busy printing is ready.
        StatusCase{"toner_low_warning", 3, {"toner-low-warning"}, "print_status_ready", false},
        StatusCase{"processing", 4, {"cups-waiting-for-job-completed"}, "print_status_ready", false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

std::vector<std::string> names(const std::vector<PrinterInfo>& infos) {
  std::vector<std::string> out;
  for (const auto& info : infos) out.push_back(info.name);
  return out;
}

TEST(PrinterOrder, DefaultFirstThenByLowerCasedName) {
  std::vector<PrinterRecord> records{{"Zeta", 3, {}, 0}, {"alpha", 3, {}, 2}, {"Beta", 3, {}, 0}};
  auto infos = printer_infos(records, std::string("Beta"));
  // Plain byte order would put "Zeta" before "alpha", since capitals sort first; comparing
  // lower-cased names reverses that. Beta leads only because it is the default.
  EXPECT_EQ(names(infos), (std::vector<std::string>{"Beta", "alpha", "Zeta"}));
  EXPECT_TRUE(infos[0].is_default);
  EXPECT_FALSE(infos[1].is_default);
  EXPECT_EQ(infos[1].jobs, 2);
}

TEST(PrinterOrder, WithoutDefaultAllByNameAndPolishLettersLowerCased) {
  // "Łódź" lower-cases to "łódź", which sorts after ASCII names in byte order;
  // equal names keep the print system's order; unnamed records are left out.
  std::vector<PrinterRecord> records{
      {"Łódź", 3, {}, 0}, {"biuro", 3, {}, 1}, {"", 3, {}, 0}, {"BIURO", 3, {}, 2}, {"Atelier", 3, {}, 0}};
  auto infos = printer_infos(records, std::nullopt);
  // Five records give four entries. "biuro" and "BIURO" compare equal once lower-cased, so their
  // order holds only as long as the sort is stable.
  EXPECT_EQ(names(infos), (std::vector<std::string>{"Atelier", "biuro", "BIURO", "Łódź"}));
  for (const auto& info : infos) EXPECT_FALSE(info.is_default);
  // The default is matched exactly, case included.
  EXPECT_FALSE(printer_infos(records, std::string("Biuro"))[1].is_default);
}

// A default name that matches no record adds no entry of its own.
TEST(PrinterOrder, NoPrintersGiveAnEmptyList) { EXPECT_TRUE(printer_infos({}, std::string("x")).empty()); }

class PrinterListCommand : public testing::PrintFixture {};

TEST_F(PrinterListCommand, FailureCarriesMessageAndCode) {
  printers.list_error = PrinterSystemError{"cannot reach the print system: Connection refused", 0x0503};
  auto listed = list_printers(services);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().event, "desktop.printers.enumerate");
  // The code is appended to the message as eight hex digits, so 0x0503 shows as 0x00000503. This
  // detail stays out of display(), which gives only the general translation key.
  EXPECT_EQ(listed.error().detail, "cannot reach the print system: Connection refused (0x00000503)");
  EXPECT_EQ(listed.error().display(), "i18n:err_desktop_operation");
}

}  // namespace
}  // namespace kx
