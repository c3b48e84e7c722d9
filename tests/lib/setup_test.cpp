/*
 * Runs app_setup_run and app_setup on temporary data folders and checks what they leave behind:
 * the folder and database, file modes, the reporting switch, the reporter and fatal hook, or the
 * failure text. A test builds an AppContext, passes options() so that uploader starts are only
 * counted, and then reads the context, the files and the process-wide reporter state. That state
 * outlives a context, so the tests that imitate a restart drop the first context and reset the
 * reporter before the next set-up.
 */
#include "lib/setup.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "db/settings.h"
#include "lib/setup_fixture.h"
#include "support/file_modes.h"
#include "support/runtime.h"

namespace kx {
namespace {

using testing::FatalProbe;
using testing::HeadlessSetup;

TEST_F(HeadlessSetup, FreshFolderIsCreatedWithTheDatabaseAndReportingOn) {
  // Neither level exists yet, so set-up has to create the parents too.
  auto data_dir = temp.path() / "nested" / "data";
  AppContext context = context_for(data_dir);
  // Turned off first, so the true read after set-up can only have come from set-up itself.
  set_error_reporting_enabled_flag(false);
  auto outcome = app_setup_run(context, options());
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_TRUE(outcome->reporter_owner);
  EXPECT_EQ(context.data_dir, data_dir);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "dorvantel.db"));
  ASSERT_TRUE(context.database);
  EXPECT_TRUE(error_reporting_enabled());  // no settings row
  const ReporterConfig* config = reporter_config();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->queue_path, data_dir / "error-reports.jsonl");
  EXPECT_EQ(config->app_version, "1.2.6");
  EXPECT_EQ(config->platform, platform_name());
  // The machine part must be lower case, as in "linux x86_64".
  EXPECT_TRUE(std::regex_match(config->platform, std::regex("linux [a-z0-9_]+"))) << config->platform;
  EXPECT_EQ(uploader_starts, 1);
  EXPECT_EQ(fatal_handler_current(), &panic_report_hook);
}

// After a start the data folder is 0700 and the files the application made
// in it 0600, whatever the umask; a folder an earlier start left open to
// others (0755, its files 0644) is closed at the next start.
TEST_F(HeadlessSetup, TheDataFolderAndItsFilesAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  // A umask of 0 takes no bits away, so private modes can only come from the application's own
  // code and not from the environment the tests run in.
  testing::ScopedUmask umask(0);
  const fs::path data_dir = temp.path() / "share" / "data";
  // SQLite keeps -wal and -shm beside the database while it is open in write-ahead mode and
  // normally removes them with the last connection. Their modes are therefore read while a context
  // still holds the database.
  const fs::path files[] = {data_dir / "dorvantel.db", data_dir / "dorvantel.db-wal", data_dir / "dorvantel.db-shm",
                            data_dir / "error-reports.jsonl"};
  {
    AppContext context = context_for(data_dir);
    ASSERT_TRUE(app_setup_run(context, options()));
    // The queue file appears with the first report; without one there would be no
    // error-reports.jsonl to check.
    record_client_error_report("ERROR", "web", "a failure", std::nullopt, {});
    // The parent that set-up had to create is closed as well, not just the data folder.
    EXPECT_EQ(testing::mode_of(temp.path() / "share"), 0700);
    EXPECT_EQ(testing::mode_of(data_dir), 0700);
    for (const fs::path& file : files) EXPECT_EQ(testing::mode_of(file), 0600) << file;

    // What an earlier start without these rules would have left.
    fs::permissions(data_dir, static_cast<fs::perms>(0755));
    // This overload throws when a file is missing, so it also needs all four to exist at this
    // point.
    for (const fs::path& file : files) fs::permissions(file, static_cast<fs::perms>(0644));
    // A folder with a file in it, so the next start has to go below the top level.
    fs::create_directory(data_dir / "labels");
    fs::permissions(data_dir / "labels", static_cast<fs::perms>(0755));
    std::ofstream(data_dir / "labels" / "a.pdf") << "%PDF";
    fs::permissions(data_dir / "labels" / "a.pdf", static_cast<fs::perms>(0644));
  }
  // The first context is already destroyed; the reset lets the next set-up take the reporter as a
  // new process would.
  reporter_reset_for_test();
  AppContext again = context_for(data_dir);
  ASSERT_TRUE(app_setup_run(again, options()));
  EXPECT_EQ(testing::mode_of(data_dir), 0700);
  // Folders keep the execute bit their owner needs to enter them, hence 0700 here and 0600 for the
  // file inside.
  EXPECT_EQ(testing::mode_of(data_dir / "labels"), 0700);
  EXPECT_EQ(testing::mode_of(data_dir / "labels" / "a.pdf"), 0600);
  // -wal and -shm: closed by the pass when the first connection left them
  // behind, else made anew with the database file's (now private) mode.
  for (const fs::path& file : files) EXPECT_EQ(testing::mode_of(file), 0600) << file;
}

// Default settings name no data folder, so the folder variables decide. With only the first one
// given, the application's own folder name is appended to it, whereas KARTONIX_DATA_DIR is taken
// as the data folder itself.
TEST_F(HeadlessSetup, XdgDataHomeNamesTheParentOfTheDataFolder) {
  AppContext context;
  context.settings = AppSettings::defaults();
  SetupOptions xdg = options();
  xdg.folders = FolderEnvironment{temp.path().string(), std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(app_setup_run(context, xdg));
  EXPECT_EQ(context.data_dir, temp.path() / "com.halvik.dorvantel2");
  EXPECT_TRUE(std::filesystem::exists(context.data_dir / "dorvantel.db"));
}

// One stored value and the switch expected after the next start. The name also serves as the
// case's folder name, so names must differ and hold no slash.
struct SwitchCase {
  const char* name;
  const char* insert;  // SQL storing the row, or nullptr for none
  bool enabled;
};

// Each case starts twice: the first start creates the table the row goes into, the second reads
// the row. Only the text "0" turns reporting off; "00", "0 " and the empty text leave it on.
TEST_F(HeadlessSetup, ReportingSwitchIsOffOnlyForExactlyZero) {
  const SwitchCase cases[] = {
      {"\"0\"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', '0')", false},
      {"\"1\"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', '1')", true},
      {"empty", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', '')", true},
      {"\"00\"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', '00')", true},
      {"\"0 \"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', '0 ')", true},
      {"\" 0\"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', ' 0')", true},
      {"\"false\"", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', 'false')", true},
      // A blob holding the byte "0" is not text.
      {"blob", "INSERT INTO app_settings (key, value) VALUES ('error_reporting_enabled', x'30')", true},
      {"no row", nullptr, true},
  };
  for (const auto& c : cases) {
    auto data_dir = temp.path() / c.name;
    {
      AppContext first = context_for(data_dir);
      ASSERT_TRUE(app_setup_run(first, options())) << c.name;
      if (c.insert) exec(first, c.insert);
    }
    reporter_reset_for_test();
    // The next start reads the stored row; the data folder exists already.
    set_error_reporting_enabled_flag(!c.enabled);
    // The flag now holds the opposite of the expected value: true for "0", false for "00". A
    // set-up that left it alone would fail every case.
    AppContext second = context_for(data_dir);
    ASSERT_TRUE(app_setup_run(second, options())) << c.name;
    EXPECT_EQ(error_reporting_enabled(), c.enabled) << c.name;
    // Frees the reporter for the next case, whose first set-up would otherwise not become its
    // owner.
    reporter_reset_for_test();
  }
}

// Here the reporter is deliberately not reset between the set-ups. The second one still succeeds
// with its own folder, but reports that it does not own the reporter.
TEST_F(HeadlessSetup, ASecondSetupInstallsNoSecondHookAndStartsNoSecondUploader) {
  AppContext first = context_for(temp.path() / "first");
  AppContext second = context_for(temp.path() / "second");
  auto outcome_first = app_setup_run(first, options());
  auto outcome_second = app_setup_run(second, options());
  ASSERT_TRUE(outcome_first);
  ASSERT_TRUE(outcome_second);
  EXPECT_TRUE(outcome_first->reporter_owner);
  EXPECT_FALSE(outcome_second->reporter_owner);
  EXPECT_EQ(uploader_starts, 1);
  // The first configuration stays; the second record was dropped.
  EXPECT_EQ(reporter_config()->queue_path, temp.path() / "first" / "error-reports.jsonl");
  // The handler's address cannot tell one installation from two; the counts after the fatal error
  // can.
  EXPECT_EQ(fatal_handler_current(), &panic_report_hook);

  // One fatal error: one report, one call of the handler the hook replaced.
  raise_fatal_error(FatalError{"one fatal error", std::nullopt});
  EXPECT_EQ(FatalProbe::seen().size(), 1u);
  auto reports = queued_reports(temp.path() / "first");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["message"], "one fatal error");
  // The report followed the first configuration, so the second folder never got a queue file.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "second" / "error-reports.jsonl"));
}

// A fatal error as raised, with either part possibly absent, and the texts its report must carry.
struct PanicCase {
  std::optional<std::string> message;
  std::optional<std::string> location;
  const char* recorded_message;
  const char* recorded_stack;
};

TEST_F(HeadlessSetup, PanicHookRecordsAReportAndThenCallsThePreviousHandler) {
  AppContext context = context_for(temp.path());
  ASSERT_TRUE(app_setup_run(context, options()));
  const PanicCase cases[] = {
      {"index out of range", "src/lib/x.cpp:12:7", "index out of range", "src/lib/x.cpp:12:7"},
      // A payload that is not text, at an unknown place.
      {std::nullopt, std::nullopt, "panic bez tresci", "nieznana lokalizacja"},
  };
  // Both errors are raised before anything is read. This works because the probe, as the last
  // handler called, returns instead of ending the process.
  for (const auto& c : cases) raise_fatal_error(FatalError{c.message, c.location});

  auto reports = queued_reports(temp.path());
  ASSERT_EQ(reports.size(), std::size(cases));
  // Reports are appended in the order raised, so report and case share an index.
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(reports[index]["level"], "PANIC");
    EXPECT_EQ(reports[index]["target"], "application.panic");
    EXPECT_EQ(reports[index]["message"], cases[index].recorded_message);
    EXPECT_EQ(reports[index]["stack"], cases[index].recorded_stack);
  }
  auto seen = FatalProbe::seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  // The placeholder text belongs to the report alone.
  EXPECT_EQ(seen[1].message, std::nullopt);  // the previous handler gets the error as it was
}

TEST_F(HeadlessSetup, AnExceptionEscapingARuntimeItemBecomesAPanicReport) {
  AppContext context = context_for(temp.path());
  ASSERT_TRUE(app_setup_run(context, options()));
  {
    // The inner scope matters: the queue may only be read once the runtime is destroyed, or the
    // item might not have run yet. The exception's what() becomes the message, and as an exception
    // carries no location the stack gets the placeholder.
    Runtime runtime(1, 1);
    runtime.spawn([] { throw std::out_of_range("vector index 7"); });
  }  // the destructor finishes the queued item
  auto reports = queued_reports(temp.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["message"], "vector index 7");
  EXPECT_EQ(reports[0]["stack"], "nieznana lokalizacja");
  EXPECT_EQ(FatalProbe::seen().size(), 1u);
}

TEST_F(HeadlessSetup, AFolderThatCannotBeCreatedEndsWithTheDatabaseMessage) {
  // A regular file in the parent's place makes creation fail for root too, which a folder without
  // write permission would not.
  std::ofstream(temp.path() / "file") << "not a folder";
  AppContext context = context_for(temp.path() / "file" / "data");
  auto outcome = app_setup_run(context, options());
  ASSERT_FALSE(outcome);
  // Only the fixed beginning is compared, since the cause follows it.
  EXPECT_TRUE(app_setup_failure_text(outcome.error()).starts_with("Nie udało się zainicjalizować bazy danych: "))
      << app_setup_failure_text(outcome.error());
  // Set-up failed before the reporter was configured or the uploader started, so neither leaves a
  // trace.
  EXPECT_EQ(uploader_starts, 0);
  EXPECT_EQ(reporter_config(), nullptr);
}

TEST_F(HeadlessSetup, APathThatIsNotUtf8EndsWithTheDatabaseMessage) {
  // The byte 0xff occurs in no UTF-8 text, though Linux accepts it in a file name.
  AppContext context = context_for(temp.path() / "bad\xff");
  auto outcome = app_setup_run(context, options());
  ASSERT_FALSE(outcome);
  // The user sees the same opening words as for a folder that cannot be created; the event tells
  // the two apart.
  EXPECT_EQ(outcome.error().event, "app.setup.database_path");
  EXPECT_TRUE(app_setup_failure_text(outcome.error()).starts_with("Nie udało się zainicjalizować bazy danych: "));
}

TEST_F(HeadlessSetup, AnUnknownDataFolderEndsWithTheDataFolderMessage) {
  AppContext context;
  context.settings = AppSettings::defaults();
  auto outcome = app_setup_run(context, options());  // no XDG variable, no home
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(app_setup_failure_text(outcome.error()).starts_with("Brak katalogu danych aplikacji: "));
}

using HeadlessSetupDeathTest = HeadlessSetup;

// app_setup exits instead of returning an error, so EXPECT_EXIT runs it in a child process and
// matches the message against its standard error. Both failures exit with 1 and differ only in the
// text.
TEST_F(HeadlessSetupDeathTest, TheWindowFormEndsTheProcessWithTheMessage) {
  AppContext context;
  context.settings = AppSettings::defaults();
  EXPECT_EXIT(app_setup(context, options()), ::testing::ExitedWithCode(1), "Brak katalogu danych aplikacji: ");
  std::ofstream(temp.path() / "file") << "x";
  AppContext blocked = context_for(temp.path() / "file" / "data");
  EXPECT_EXIT(app_setup(blocked, options()), ::testing::ExitedWithCode(1),
              "Nie udało się zainicjalizować bazy danych: ");
}

}  // namespace
}  // namespace kx
