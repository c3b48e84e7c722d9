/*
 * Drives upload passes that read the queue file, post its reports to a fake account server and
 * rewrite the file according to the answers. A typical test writes the queue, scripts the replies,
 * runs a pass and then compares the outcome, the recorded requests and the lines left. A pass
 * sends at most five reports; accepted lines leave the file, refused ones gain an attempt, and
 * answers such as a rate limit or a lost session end the pass. Lines may be added while a pass is
 * sending, so the rewrite has to keep what it did not send.
 */
#include "reporting/uploader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "db/temp_database.h"
#include "fakes/account_server.h"
#include "fakes/manual_clock.h"
#include "lib/app_context.h"
#include "platform/secret_protect.h"
#include "reporting/reporter.h"
#include "server/account/account_request.h"
#include "support/log.h"
#include "support/runtime.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using fakes::FakeReply;

constexpr std::string_view kUpload = "/api/client-errors";

QueuedReport sample_report(int number, std::uint32_t attempts = 0) {
  QueuedReport report;
  // Padding the number to two digits keeps the fingerprint at 32 characters for numbers up to 99.
  // The same number gives an equal report, apart from attempts, which some tests use to build
  // twins.
  report.fingerprint = std::string(30, 'a') + (number < 10 ? "0" : "") + std::to_string(number);
  report.level = "ERROR";
  report.target = "offers.sync";
  report.message = "failed " + std::to_string(number);
  report.app_version = "1.2.6";
  report.platform = "linux x86_64";
  report.occurred_at = "2026-03-01T10:00:0" + std::to_string(number % 10) + "+00:00";
  report.count = 1;
  report.attempts = attempts;
  return report;
}

// A signed-in user, the account stand-in accepting "access-1", and a
// configured reporter whose queue lives in a temporary folder.
class UploaderTest : public ::testing::Test {
 protected:
  // The reporter is reset and configured first because the uploader works on the same queue path
  // and lock.
  void SetUp() override {
    reporter_reset_for_test();
    reporter_set_clock(&clock_);
    ASSERT_TRUE(reporter_config_set(ReporterConfig{queue_path(), "1.2.6", "linux x86_64"}));
    // Has to come before the tokens are stored, so that protecting them uses keys under the
    // temporary folder.
    set_default_secret_key_dir(folder_.path() / "keys");
    database_ = testing::open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_TRUE(database_);
    account_store_secret_setting(*database_, kAccessTokenKey, "access-1");
    account_store_secret_setting(*database_, kRefreshTokenKey, "refresh-1");
    context_.settings = AppSettings::defaults();
    context_.settings.account_server_url = server_.base_url();
    context_.data_dir = folder_.path();
    // Reporter and uploader share one manual clock, so waits are recorded and take no real time.
    context_.clock_source = &clock_;
    context_.database = database_;
    server_.require_bearer("POST", kUpload, "access-1", FakeReply::json(200, R"({"ok":true})"));
    dev_log_clear();
  }
  void TearDown() override { reporter_reset_for_test(); }

  std::filesystem::path queue_path() const { return folder_.path() / "error-reports.jsonl"; }

  // The extra text follows the reports unchanged, which is how tests add broken or blank lines. No
  // lock is taken, so call it only while no pass is running.
  void write_queue(const std::vector<QueuedReport>& reports, const std::string& extra = "") {
    std::ofstream out(queue_path(), std::ios::binary);
    for (const auto& report : reports) out << queued_report_to_json(report).value() << "\n";
    out << extra;
  }
  void append_line(const QueuedReport& report) {
    // Called from the server's handler in the middle of a pass. The pass is then waiting for the
    // answer, so this would deadlock if it held the queue lock while sending.
    PoisonGuard guard = report_queue_lock().lock();
    std::ofstream out(queue_path(), std::ios::binary | std::ios::app);
    out << queued_report_to_json(report).value() << "\n";
  }
  // Unreadable lines are passed over silently; tests about such lines check the outcome or the raw
  // text as well.
  std::vector<QueuedReport> queued() const {
    std::vector<QueuedReport> reports;
    auto text = read_queue_file(queue_path());
    if (!text) return reports;
    for (auto line : queue_lines(*text))
      if (auto report = parse_queued_report_line(line)) reports.push_back(*report);
    return reports;
  }
  std::vector<std::string> uploaded_messages() const {
    std::vector<std::string> messages;
    for (const auto& request : server_.requests_at("POST", kUpload))
      messages.push_back(nlohmann::json::parse(request.body).value("message", ""));
    return messages;
  }
  bool logged(std::string_view level, std::string_view target, std::string_view message) {
    // A snapshot that cannot be taken counts as an empty log, so the check fails and does not
    // throw.
    auto entries = dev_log_snapshot().value_or(std::vector<LogEntry>{});
    for (const auto& entry : entries)
      if (entry.level == level && entry.target == target && entry.message == message) return true;
    return false;
  }

  // The order matters for destruction, which runs backwards: the context goes before the clock it
  // points to, and the database before the folder holding its file.
  testing::TempFolder folder_;
  fakes::ManualClock clock_;
  fakes::AccountServerFake server_;
  std::shared_ptr<Database> database_;
  AppContext context_;
};

TEST_F(UploaderTest, SevenReportsGoFiveThenTwoThenTheFileIsGone) {
  std::vector<QueuedReport> reports;
  for (int number = 1; number <= 7; ++number) reports.push_back(sample_report(number));
  write_queue(reports);

  UploadPassOutcome first = report_upload_pass(context_);
  EXPECT_EQ(first.accepted, 5u);
  EXPECT_EQ(uploaded_messages(),
            (std::vector<std::string>{"failed 1", "failed 2", "failed 3", "failed 4", "failed 5"}));
  // The two reports beyond the limit of five stay in their order, with attempts still 0.
  EXPECT_EQ(queued(), (std::vector<QueuedReport>{reports[5], reports[6]}));

  UploadPassOutcome second = report_upload_pass(context_);
  EXPECT_EQ(second.accepted, 2u);
  // When no line is left the file is removed, not kept empty.
  EXPECT_FALSE(std::filesystem::exists(queue_path()));

  UploadPassOutcome third = report_upload_pass(context_);
  // Without a file the pass reports that it did not run, and the request count below stays at 7.
  EXPECT_FALSE(third.ran);
  EXPECT_EQ(server_.requests_at("POST", kUpload).size(), 7u);
}

TEST_F(UploaderTest, TheLoopWaitsTwentyThenSixtySecondsOnItsClock) {
  std::vector<QueuedReport> reports;
  for (int number = 1; number <= 7; ++number) reports.push_back(sample_report(number));
  write_queue(reports);
  // Two rounds are enough for seven reports, five and then two. The first wait is the short one.
  report_uploader_run(context_, 2);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{20s, 60s}));
  EXPECT_EQ(server_.requests_at("POST", kUpload).size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(queue_path()));
}

struct StopCase {
  const char* name;
  FakeReply third_reply;
  bool signed_out;  // no refresh token: a 401 ends in "err_server_no_session"
  const char* stopped_by;
};

TEST_F(UploaderTest, ThreeAnswersEndThePassWithoutCountingAnAttempt) {
  const StopCase cases[] = {
      {"rate limit", FakeReply::json(429, ""), false, "err_rate_try_later"},
      {"server error", FakeReply::json(502, R"({"message":"x"})"), false, "err_server_unavailable"},
      {"dropped connection", FakeReply::dropped(), false, "err_server_unavailable"},
      {"no session", FakeReply::json(401, ""), true, "err_server_no_session"},
  };
  for (const auto& c : cases) {
    // One server serves all the cases, so requests of the previous case would spoil the count of
    // 3.
    server_.clear_requests();
    account_store_secret_setting(*database_, kRefreshTokenKey, c.signed_out ? "" : "refresh-1");
    std::vector<QueuedReport> reports;
    // The fourth report starts with 7 attempts, so the comparison below would notice a counter
    // that was reset as well as one that was raised.
    for (int number = 1; number <= 6; ++number) reports.push_back(sample_report(number, number == 4 ? 7 : 0));
    write_queue(reports);
    // Both 200 and 201 count as accepted, whatever the body; the third answer ends the pass.
    server_.enqueue_at("POST", kUpload, FakeReply::json(200, "{}"));
    server_.enqueue_at("POST", kUpload, FakeReply::json(201, ""));
    server_.enqueue_at("POST", kUpload, c.third_reply);

    UploadPassOutcome outcome = report_upload_pass(context_);
    EXPECT_EQ(outcome.stopped_by, c.stopped_by) << c.name;
    EXPECT_EQ(outcome.accepted, 2u) << c.name;
    // Reports 4 and 5 belong to the same batch but are not sent once the third answer has ended
    // the pass.
    EXPECT_EQ(server_.requests_at("POST", kUpload).size(), 3u) << c.name;
    // The first two are gone; the rest are untouched, attempts included.
    EXPECT_EQ(queued(), (std::vector<QueuedReport>{reports[2], reports[3], reports[4], reports[5]})) << c.name;
  }
}

TEST_F(UploaderTest, TheThirtiethFailedAttemptGivesTheReportUp) {
  // Starting at 28, the first refusal gives 29 and stays in the queue; the second reaches 30 and
  // drops the line.
  write_queue({sample_report(1, 28)});
  // This reply answers both passes, unlike the queued replies of other tests, which are used once
  // each.
  server_.reply_at("POST", kUpload, FakeReply::json(400, R"({"message":"zly raport"})"));

  UploadPassOutcome first = report_upload_pass(context_);
  EXPECT_EQ(first.failed, 1u);
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].attempts, 29u);

  UploadPassOutcome second = report_upload_pass(context_);
  EXPECT_EQ(second.given_up, 1u);
  EXPECT_FALSE(std::filesystem::exists(queue_path()));
  // The log entry carries the message from the server's last refusal.
  EXPECT_TRUE(logged("WARN", "reporting", "raport porzucony po 30 probach: zly raport"));
}

TEST_F(UploaderTest, FailuresCountOneAttemptEach) {
  write_queue({sample_report(1, 0), sample_report(2, 3), sample_report(3, 0)});
  server_.enqueue_at("POST", kUpload, FakeReply::json(404, ""));
  server_.enqueue_at("POST", kUpload, FakeReply::json(200, ""));
  server_.enqueue_at("POST", kUpload, FakeReply::json(409, R"({"message":"konflikt"})"));
  // The refusals do not end the pass: 404 raises the first report from 0 to 1, 200 removes the
  // second despite its 3 earlier attempts, and 409 raises the third from 0 to 1.
  UploadPassOutcome outcome = report_upload_pass(context_);
  EXPECT_EQ(outcome.failed, 2u);
  auto left = queued();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].message, "failed 1");
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_EQ(left[1].message, "failed 3");
  EXPECT_EQ(left[1].attempts, 1u);
}

TEST_F(UploaderTest, TheBodyIsTheLineWithoutAttempts) {
  QueuedReport plain = sample_report(1, 4);
  QueuedReport full = sample_report(2);
  full.stack = "at main.cpp:10:3";
  full.breadcrumbs = {{"INFO", "t", "m"}};
  write_queue({plain, full});
  report_upload_pass(context_);
  auto requests = server_.requests_at("POST", kUpload);
  ASSERT_EQ(requests.size(), 2u);
  auto first = nlohmann::json::parse(requests[0].body);
  // Compares parsed JSON, so member order does not matter but an extra member would fail. This
  // shows that attempts, here 4, is kept local and that an absent stack and empty breadcrumbs are
  // left out.
  EXPECT_EQ(first, nlohmann::json::parse(R"({"fingerprint":")" + plain.fingerprint +
                                         R"(","level":"ERROR","target":"offers.sync","message":"failed 1",)"
                                         R"("appVersion":"1.2.6","platform":"linux x86_64",)"
                                         R"("occurredAt":"2026-03-01T10:00:01+00:00","count":1})"));
  auto second = nlohmann::json::parse(requests[1].body);
  EXPECT_FALSE(second.contains("attempts"));
  EXPECT_EQ(second["stack"], "at main.cpp:10:3");
  EXPECT_EQ(second["breadcrumbs"], nlohmann::json::parse(R"([{"level":"INFO","target":"t","message":"m"}])"));
}

TEST_F(UploaderTest, SwitchedOffNothingIsReadOrSent) {
  set_error_reporting_enabled_flag(false);
  write_queue({sample_report(1)});
  UploadPassOutcome outcome = report_upload_pass(context_);
  EXPECT_FALSE(outcome.ran);
  // Looks at requests to any path, so a token renewal would be noticed too.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(queued().size(), 1u);

  std::filesystem::remove(queue_path());  // what switching off does
  report_upload_pass(context_);
  // A pass with reporting off and no file must not create one.
  EXPECT_FALSE(std::filesystem::exists(queue_path()));
}

// A newer line of the same fingerprint (queued after a repeat window) is not
// the line that was sent, and must survive the rewrite.
TEST_F(UploaderTest, ANewerLineOfASentFingerprintSurvives) {
  QueuedReport older = sample_report(1);
  // Same fingerprint as the older report; only the time and the count tell the two lines apart, so
  // a rewrite going by fingerprint alone would delete both.
  QueuedReport newer_in_file = sample_report(1);
  newer_in_file.occurred_at = "2026-03-01T10:06:00+00:00";
  newer_in_file.count = 3;
  std::vector<QueuedReport> reports = {
      older,        sample_report(2), sample_report(3), sample_report(4), sample_report(5),
      newer_in_file};  // the sixth: not sent in this pass
  write_queue(reports);
  QueuedReport appended = sample_report(2);
  appended.occurred_at = "2026-03-01T10:07:00+00:00";
  bool appended_once = false;
  server_.handle_at("POST", kUpload, [&](const fakes::RecordedRequest&) {
    // Queued while the pass is sending, with the fingerprint of a sent one.
    if (!appended_once) append_line(appended);
    // The handler runs for each of the five requests, but the line must be added only once.
    appended_once = true;
    return FakeReply::json(200, "{}");
  });
  UploadPassOutcome outcome = report_upload_pass(context_);
  EXPECT_EQ(outcome.accepted, 5u);
  // Reports 1 to 5 are gone. The unsent sixth line and the one added during sending remain, in
  // file order.
  EXPECT_EQ(queued(), (std::vector<QueuedReport>{newer_in_file, appended}));
}

TEST_F(UploaderTest, ANewerLineOfAFailedFingerprintKeepsItsAttempts) {
  QueuedReport older = sample_report(1, 2);
  QueuedReport newer = sample_report(1);
  newer.occurred_at = "2026-03-01T10:06:00+00:00";
  write_queue({older});
  server_.handle_at("POST", kUpload, [&](const fakes::RecordedRequest&) {
    // The added line is not part of the batch already read, so it is not sent in this pass and the
    // handler runs once.
    append_line(newer);
    return FakeReply::json(400, "");
  });
  report_upload_pass(context_);
  auto left = queued();
  ASSERT_EQ(left.size(), 2u);
  // The refusal counts for the line that was sent, from 2 to 3; the newer line keeps its 0.
  EXPECT_EQ(left[0].attempts, 3u);
  EXPECT_EQ(left[1], newer);
}

TEST_F(UploaderTest, AQueueOfOnlyUnreadableLinesIsCleaned) {
  std::string broken;
  // Each line is JSON cut off inside a string. There are 200 of them, enough to reach the
  // reporter's cap and block new reports.
  for (int index = 0; index < 200; ++index) broken += "{\"fingerprint\":\"torn\n";
  write_queue({}, broken);
  UploadPassOutcome outcome = report_upload_pass(context_);
  // Nothing readable is left to send, yet the pass still rewrites the queue, which removes the
  // file.
  EXPECT_EQ(outcome.unreadable, 200u);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(queue_path()));

  // Reporting works again: the cap no longer counts those lines.
  record_client_error_report("ERROR", "offers.sync", "after the clean-up", std::nullopt, {});
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(UploaderTest, UnreadableLinesGoEvenWhenThePassEndsEarly) {
  // Without a refresh token the 401 cannot be followed by a renewal, so the pass ends for lack of
  // a session.
  account_store_secret_setting(*database_, kRefreshTokenKey, "");
  server_.reply_at("POST", kUpload, FakeReply::json(401, ""));
  QueuedReport kept = sample_report(1, 5);
  // The last line is valid JSON but lacks required members, so it is as unreadable as the first.
  write_queue({kept}, "not json\n\n{\"count\":1}\n");
  UploadPassOutcome outcome = report_upload_pass(context_);
  EXPECT_EQ(outcome.stopped_by, "err_server_no_session");
  // Compares the raw text: the broken and blank lines are gone, and the report keeps its 5
  // attempts because the pass ended without judging it.
  EXPECT_EQ(read_queue_file(queue_path()), queued_report_to_json(kept).value() + "\n");
}

TEST_F(UploaderTest, RewriteMatchesEachLoadedLineOnce) {
  QueuedReport twin = sample_report(1);
  write_queue({twin, twin, sample_report(2)});
  std::vector<QueuedReportKey> sent = {queued_report_key(twin)};
  // The twins have equal keys, and one key stands for one line: the sent key removes the first
  // twin, the failed key raises the second from 0 to 1, and report 2 also goes to 1. If a key
  // matched all equal lines, only one report would be left.
  std::vector<QueuedReportKey> failed = {queued_report_key(twin), queued_report_key(sample_report(2))};
  rewrite_report_queue(sent, failed);
  auto left = queued();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_EQ(left[1].attempts, 1u);
}

TEST_F(UploaderTest, AMissingDatabaseStopsTheTask) {
  write_queue({sample_report(1)});
  context_.database = nullptr;
  // Thrown as an error and not returned as an outcome, so the caller cannot mistake it for a pass
  // that may be retried.
  EXPECT_THROW(report_upload_pass(context_), std::logic_error);
}

// The started task on a real runtime, driven by the manual clock: it holds
// the third wait until the test has looked, then the runtime shuts down.
TEST_F(UploaderTest, TheStartedTaskRunsOnTheRuntime) {
  std::vector<QueuedReport> reports;
  for (int number = 1; number <= 7; ++number) reports.push_back(sample_report(number));
  write_queue(reports);

  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  size_t sleeps = 0;
  // Runs on the thread that sleeps, so the counter is guarded by the mutex. It captures local
  // variables by reference and must not be called after they are gone.
  clock_.on_sleep([&](std::chrono::milliseconds) {
    std::unique_lock lock(mutex);
    ++sleeps;
    changed.notify_all();
    // Waiting takes no real time on this clock, so without the hold the loop would race on and
    // record more than the three waits expected below. The wait gives up the mutex, which lets the
    // test go on.
    if (sleeps == 3) changed.wait(lock, [&] { return released; });
  });
  {
    // The inner scope ends the runtime while the mutex, the condition and the flags used by the
    // hook still exist.
    Runtime runtime(2, 1);
    context_.runtime = &runtime;
    report_uploader_start(context_);
    {
      std::unique_lock lock(mutex);
      // Allows 10 s of real time, so a task that never reaches the third wait fails the check and
      // does not block it forever.
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return sleeps >= 3; }));
    }
    // The 60-second wait repeats after the first round; both uploads were done before the third
    // wait began.
    EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{20s, 60s, 60s}));
    EXPECT_EQ(server_.requests_at("POST", kUpload).size(), 7u);
    EXPECT_FALSE(std::filesystem::exists(queue_path()));
    {
      std::lock_guard lock(mutex);
      // Set under the mutex, so the change cannot fall between the sleeper's check and its wait
      // and be missed. It must happen before the scope closes, or the task would still be held
      // while the runtime shuts down.
      released = true;
    }
    changed.notify_all();
  }
  // The runtime is destroyed by now, so the context must not keep pointing at it.
  context_.runtime = nullptr;
  // The clock belongs to the fixture and outlives this function, so the hook with its references
  // to locals is removed.
  clock_.on_sleep(nullptr);
}

}  // namespace
}  // namespace kx
