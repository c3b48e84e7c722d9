/*
 * Sends the core commands through a router set up on a temporary folder and checks each reply
 * together with what the command left behind. Tests send with call() and compare against kNull or
 * an exact text. Side effects are read from the report queue file, the developer log and the
 * settings row behind the reporting switch. The switch tests need these to stay in step: a change
 * that fails must leave both switch and queue as they were. Tests that break a process-wide lock
 * run in a child process.
 */
#include "lib/core_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "db/settings.h"
#include "lib/router.h"
#include "lib/setup_fixture.h"
#include "platform/secret_protect.h"
#include "support/bounded_text.h"
#include "support/log.h"
#include "support/secret_values.h"

namespace kx {
namespace {

using nlohmann::json;
using testing::route_quick;

class CoreCommands : public testing::HeadlessSetup {
 protected:
  // The context is filled in place because router_ was already built on it. A failed setup stops
  // the test here, before a command could run on a half-built context.
  void SetUp() override {
    context_ = context_for(temp.path());
    ASSERT_TRUE(app_setup_run(context_, options()));
    register_core_commands(router_);
  }

  // Without a payload the command gets an empty object, not null, so a required key is answered
  // with its missing-key text.
  CommandReply call(const char* name, json payload = json::object()) {
    return route_quick(router_, name, std::move(payload));
  }

  // Keeps three outcomes apart: no value when nothing was ever stored, the stored text, and a
  // marker when the read itself fails, so a broken read cannot pass for an unset switch. The
  // database lock is released on return, ready for the next command.
  std::optional<std::string> stored_switch() {
    auto locked = context_.database->lock();
    auto value = app_settings_read(locked.connection, "error_reporting_enabled");
    return value ? *value : std::optional<std::string>("<read failed>");
  }

  std::filesystem::path queue() const { return temp.path() / "error-reports.jsonl"; }

  AppContext context_;
  Router router_{context_};
};

// The reply of a command with nothing to return: success carrying the JSON text null, not an empty
// body.
const CommandReply kNull = CommandReply::success("null");

TEST_F(CoreCommands, ReportClientErrorKeepsOnlyExactWarnAndPanic) {
  struct LevelCase {
    const char* sent;
    const char* queued;
  };
  // Anything but the exact upper-case WARN or PANIC is queued as ERROR; "warn", "Panic" and the
  // empty string fall back and are not refused.
  const LevelCase cases[] = {
      {"WARN", "WARN"},   {"PANIC", "PANIC"}, {"ERROR", "ERROR"}, {"warn", "ERROR"},
      {"error", "ERROR"}, {"INFO", "ERROR"},  {"Panic", "ERROR"}, {"", "ERROR"},
  };
  size_t log_size = dev_log_snapshot()->size();
  for (const auto& c : cases) {
    // Distinct messages, so no report is a repeat of another.
    EXPECT_EQ(call("report_client_error",
                   {{"level", c.sent}, {"target", "web.view"}, {"message", std::string("level ") + c.sent + "!"}}),
              kNull);
  }
  auto reports = queued_reports(temp.path());
  // Reports are expected in sending order, which lets reports[index] be checked against
  // cases[index]. An ASSERT, because a shorter list would be indexed past its end below.
  ASSERT_EQ(reports.size(), std::size(cases));
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(reports[index]["level"], cases[index].queued) << cases[index].sent;
    EXPECT_EQ(reports[index]["target"], "web.view");
    EXPECT_FALSE(reports[index].contains("stack"));
  }
  // The command itself logs nothing.
  EXPECT_EQ(dev_log_snapshot()->size(), log_size);
}

TEST_F(CoreCommands, ReportClientErrorCarriesAGivenStackAndTreatsNullAsNone) {
  EXPECT_EQ(call("report_client_error",
                 {{"level", "ERROR"}, {"target", "web.a"}, {"message", "with stack"}, {"stack", "at f (a.js:1)"}}),
            kNull);
  // A null stack leaves the key out of the queued report; no JSON null is stored.
  EXPECT_EQ(call("report_client_error",
                 {{"level", "ERROR"}, {"target", "web.b"}, {"message", "null stack"}, {"stack", nullptr}}),
            kNull);
  auto reports = queued_reports(temp.path());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["stack"], "at f (a.js:1)");
  EXPECT_FALSE(reports[1].contains("stack"));
}

TEST_F(CoreCommands, ReportClientErrorFailsOnlyOnItsArguments) {
  EXPECT_EQ(call("report_client_error", {{"level", "ERROR"}, {"target", "web.view"}}),
            CommandReply::failure("invalid args `message` for command `report_client_error`: command "
                                  "report_client_error missing required key message"));
  // The file first appears with a queued report, so its absence shows that nothing was queued.
  EXPECT_FALSE(std::filesystem::exists(queue()));
}

TEST_F(CoreCommands, ReportClientErrorWhileReportingIsOffQueuesNothing) {
  ASSERT_EQ(call("set_error_reporting_enabled", {{"enabled", false}}), kNull);
  // The reply is the same as for a queued report; only the absent file shows the drop.
  EXPECT_EQ(call("report_client_error", {{"level", "WARN"}, {"target", "web.view"}, {"message", "dropped"}}), kNull);
  EXPECT_FALSE(std::filesystem::exists(queue()));
}

TEST_F(CoreCommands, DevLogsListEntriesOldestFirstWithMembersInOrder) {
  EXPECT_EQ(call("clear_dev_logs"), kNull);
  EXPECT_EQ(call("get_dev_logs"), CommandReply::success("[]"));
  app_log("INFO", "test.core", "first");
  app_log("WARN", "test.core", "second \"quoted\"");
  CommandReply reply = call("get_dev_logs");
  ASSERT_TRUE(reply.ok);
  const std::string time = R"("timestamp":"\d{4}-\d\d-\d\dT[0-9:.]+\+00:00")";
  // Matched against the entire body, so an extra entry, another key order or added whitespace
  // fails. The doubled backslash matches a single one: a quote in a message must arrive escaped.
  std::regex shape(R"(\[\{)" + time + R"(,"level":"INFO","target":"test.core","message":"first"\},\{)" + time +
                   R"(,"level":"WARN","target":"test.core","message":"second \\"quoted\\""\}\])");
  EXPECT_TRUE(std::regex_match(reply.body, shape)) << reply.body;
  EXPECT_EQ(call("clear_dev_logs"), kNull);
  EXPECT_EQ(call("get_dev_logs"), CommandReply::success("[]"));
}

TEST_F(CoreCommands, SwitchingOffStoresZeroDeletesTheQueueAndLastsAcrossARestart) {
  ASSERT_EQ(call("report_client_error", {{"level", "ERROR"}, {"target", "web.view"}, {"message", "queued"}}), kNull);
  ASSERT_TRUE(std::filesystem::exists(queue()));
  EXPECT_EQ(call("get_error_reporting_enabled"), CommandReply::success("true"));

  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", false}}), kNull);
  EXPECT_EQ(stored_switch(), "0");
  EXPECT_EQ(call("get_error_reporting_enabled"), CommandReply::success("false"));
  EXPECT_FALSE(std::filesystem::exists(queue()));

  // The next start reads the stored choice.
  reporter_reset_for_test();
  AppContext restarted = context_for(temp.path());
  // With nothing stored, setup leaves reporting on, so the false below has to come from the stored
  // 0. The reset above drops the state held in this process, which could otherwise hide a setting
  // that was not read back.
  ASSERT_TRUE(app_setup_run(restarted, options()));
  EXPECT_FALSE(error_reporting_enabled());
}

TEST_F(CoreCommands, SwitchingOnStoresOneAndCreatesNothing) {
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", true}}), kNull);
  EXPECT_EQ(stored_switch(), "1");
  EXPECT_TRUE(error_reporting_enabled());
  EXPECT_FALSE(std::filesystem::exists(queue()));
  // Turning it off and on again leaves the deleted queue deleted.
  ASSERT_EQ(call("report_client_error", {{"level", "ERROR"}, {"target", "web.view"}, {"message", "lost"}}), kNull);
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", false}}), kNull);
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", true}}), kNull);
  EXPECT_FALSE(std::filesystem::exists(queue()));
}

TEST_F(CoreCommands, SwitchFailuresChangeNothing) {
  ASSERT_EQ(call("report_client_error", {{"level", "ERROR"}, {"target", "web.view"}, {"message", "kept"}}), kNull);
  // Missing and mistyped argument: answered before the body runs.
  EXPECT_EQ(call("set_error_reporting_enabled"),
            CommandReply::failure("invalid args `enabled` for command `set_error_reporting_enabled`: command "
                                  "set_error_reporting_enabled missing required key enabled"));
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", "false"}}),
            CommandReply::failure("invalid args `enabled` for command `set_error_reporting_enabled`: invalid type: "
                                  "string \"false\", expected a boolean"));
  // Still no row at all: both bad calls were refused before anything was written.
  EXPECT_EQ(stored_switch(), std::nullopt);

  // A failed write: the database error's text, not an interface code.
  exec(context_, "DROP TABLE app_settings");
  // Switch and queued report must survive a failed write, so neither may be touched ahead of a
  // successful one.
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", false}}),
            CommandReply::failure("no such table: app_settings"));
  EXPECT_TRUE(error_reporting_enabled());
  EXPECT_TRUE(std::filesystem::exists(queue()));

  // A broken Database lock.
  context_.database->mutex().mark_poisoned();
  // The table is already gone here, so getting the lock's code instead of the missing-table text
  // shows that the lock is tested before the SQL runs.
  EXPECT_EQ(call("set_error_reporting_enabled", {{"enabled", false}}), CommandReply::failure("err_db_lock"));
  EXPECT_TRUE(error_reporting_enabled());
  EXPECT_TRUE(std::filesystem::exists(queue()));
}

TEST_F(CoreCommands, TriggerTestErrorChangesNothing) {
  size_t log_size = dev_log_snapshot()->size();
  EXPECT_EQ(call("trigger_test_error", {{"ignored", 1}}), kNull);
  EXPECT_FALSE(std::filesystem::exists(queue()));
  EXPECT_EQ(dev_log_snapshot()->size(), log_size);
}

TEST_F(CoreCommands, ATokenTheApplicationHoldsIsRedactedInAFreeTextReport) {
  // Short and unmarked: no shape rule would know it for a token.
  const std::string token = "Zk81mQa7Lp02xRt5";
  forget_secret_values_for_test();
  set_default_secret_key_dir(temp.path() / "keys");
  ASSERT_TRUE(protect_stored_secret(token).has_value());  // stored the way every token is
  EXPECT_EQ(call("report_client_error", {{"level", "ERROR"},
                                         {"target", "web.session"},
                                         {"message", "request failed for " + token + ", retry"},
                                         {"stack", "Error: " + token + "\n    at load (" + token + ".js:1)"}}),
            kNull);
  // The raw file is searched as well as the parsed reports, so the token cannot hide in a field
  // the later checks do not read.
  std::ifstream file(queue());
  std::string queued((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The remembered values belong to the process; dropping them before the checks keeps a failed
  // ASSERT from leaving them to later tests.
  forget_secret_values_for_test();
  EXPECT_EQ(queued.find(token), std::string::npos) << queued;
  auto reports = queued_reports(temp.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["message"], "request failed for [redacted], retry");
  EXPECT_EQ(reports[0]["stack"], "Error: [redacted]\n    at load ([redacted].js:1)");
}

TEST_F(CoreCommands, HugeErrorBodiesLeaveTheDeveloperLogAndItsListingBounded) {
  EXPECT_EQ(call("clear_dev_logs"), kNull);
  // A brace needs no JSON escape, so the listing's size below measures the cut and not escaping.
  const std::string body(5'000'000, '{');
  ::testing::internal::CaptureStderr();
  for (int account = 0; account < 4; ++account)
    app_log("ERROR", "allegro.orders.sync", "order_events_failed status=400 body=" + body);
  ::testing::internal::GetCapturedStderr();
  CommandReply reply = call("get_dev_logs");
  ASSERT_TRUE(reply.ok);
  auto entries = json::parse(reply.body);
  ASSERT_EQ(entries.size(), 4u);
  // Each entry may take the text bound plus 256 bytes for its keys, timestamp and length note.
  EXPECT_LE(reply.body.size(), 4 * (kTextBound + 256));
  // The note gives the length before the cut: 36 bytes up to and including "body=" plus 5000000
  // braces makes 5000036.
  for (const auto& entry : entries) EXPECT_TRUE(entry["message"].get<std::string>().ends_with("(5000036 bytes)"));
  // The report made of the entry is cut as every report is.
  auto reports = queued_reports(temp.path());
  ASSERT_EQ(reports.size(), 1u);  // the same failure four times: one line
  EXPECT_LE(reports[0]["message"].get<std::string>().size(), 1800u);
}

using CoreCommandsDeathTest = CoreCommands;

// A broken lock stays broken for the process, so these run in a child.
TEST_F(CoreCommandsDeathTest, BrokenLogLockGivesAnEmptyListAndClearingIsIgnored) {
  // A check failing inside the child would not reach the parent's results, so both outcomes are
  // folded into the exit code. The entry is logged before the lock breaks, so the empty list comes
  // from the lock and not from an empty log.
  EXPECT_EXIT(
      {
        app_log("INFO", "test.core", "kept");
        dev_log_mark_poisoned_for_test();
        bool empty = call("get_dev_logs") == CommandReply::success("[]");
        bool cleared = call("clear_dev_logs") == kNull;
        std::exit(empty && cleared ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CoreCommandsDeathTest, BrokenQueueLockKeepsTheQueueFileWhenSwitchingOff) {
  // The switch goes off and the command still replies success, yet the file stays while its lock
  // is broken. The report is queued first so that there is a file to keep.
  EXPECT_EXIT(
      {
        call("report_client_error", {{"level", "ERROR"}, {"target", "web.view"}, {"message", "kept"}});
        report_queue_lock().mark_poisoned();
        bool replied = call("set_error_reporting_enabled", {{"enabled", false}}) == kNull;
        std::exit(replied && !error_reporting_enabled() && std::filesystem::exists(queue()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kx
