/*
 * Follows an error report from raw text to a line in the queue file: redaction, cuts, fingerprint,
 * repeat window, line cap and the JSON form. The plain tests call the text and parsing functions
 * directly, while the fixture's tests record through the reporter or the log and look at the
 * results. The reporter's state lives outside the fixture, so it is reset before and after each of
 * those tests. Time moves only when a test advances the manual clock, which lets the 300-second
 * window be checked to a tenth of a second.
 */
#include "reporting/reporter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/temp_database.h"
#include "fakes/manual_clock.h"
#include "support/log.h"
#include "support/utf8.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// A configured reporter writing into a temporary folder, on a manual clock.
class ReporterTest : public ::testing::Test {
 protected:
  // The clock and configuration are set after the reset, so a test starts with no repeat counts
  // from an earlier one. The log is shared by the process too and is emptied for the same reason.
  void SetUp() override {
    reporter_reset_for_test();
    reporter_set_clock(&clock_);
    ASSERT_TRUE(reporter_config_set(ReporterConfig{queue_path(), "1.2.6", "linux x86_64"}));
    dev_log_clear();
  }
  void TearDown() override {
    // The log's error sink outlives the fixture; left in place, it could turn errors logged by
    // later tests into reports.
    set_log_error_sink(nullptr);
    reporter_reset_for_test();
  }

  std::filesystem::path queue_path() const { return folder_.path() / "error-reports.jsonl"; }

  // A missing file gives an empty list. A line that does not parse fails the test but is skipped,
  // so this helper does not suit tests that write broken lines on purpose.
  std::vector<QueuedReport> queued() const {
    std::vector<QueuedReport> reports;
    auto text = read_queue_file(queue_path());
    if (!text) return reports;
    for (auto line : queue_lines(*text)) {
      auto report = parse_queued_report_line(line);
      EXPECT_TRUE(report) << line;
      if (report) reports.push_back(*report);
    }
    return reports;
  }

  // Replaces the whole file. Binary mode keeps "\r" and "\n" exactly as given on every platform.
  void write_queue(const std::string& text) const {
    std::ofstream out(queue_path(), std::ios::binary);
    out << text;
  }

  // Calls the recorder directly, past the log, so these reports carry no breadcrumbs.
  void record(std::string_view target, std::string_view message, std::optional<std::string_view> stack = std::nullopt) {
    record_client_error_report("ERROR", target, message, stack, {});
  }

  testing::TempFolder folder_;
  fakes::ManualClock clock_;
};

struct TokenCase {
  const char* input;
  const char* expected;
};

TEST(RedactText, CaseTable) {
  const TokenCase cases[] = {
      {"send failed for jan.kowalski@example.pl: timeout", "send failed for [email]: timeout"},
      // Trailing ":" and "." are split off and kept after the marker.
      {"jan@example.pl:", "[email]:"},
      {"mail jan@example.pl.", "mail [email]."},
      // Angle brackets separate tokens, so they stay around the marker.
      {"<jan@example.pl>", "<[email]>"},
      {"a@b", "a@b"},
      {"@example.pl", "@example.pl"},
      {"a@b@example.pl", "a@b@example.pl"},
      // UUIDs in either case stay; one non-hex letter makes a long mixed token.
      {"id 0f8fad5b-d9cb-469f-a165-70867728950e", "id 0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", "[redacted]"},
      // Time stamps of this system stay; any other letter breaks the shape.
      {"at 2026-03-01T10:00:00.123+00:00", "at 2026-03-01T10:00:00.123+00:00"},
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"},
      {"2026-03-01X10:00:00+00:00", "[redacted]"},
      // 23 letters and digits stay, 24 do not; a path with two "/" stays.
      {"abcdefghij1234567890abc", "abcdefghij1234567890abc"},
      {"abcdefghij1234567890abcd", "[redacted]"},
      {"abcdefghij1234567890abcd.", "[redacted]."},
      {"/api/v1/orders1234567890", "/api/v1/orders1234567890"},
      {"api/orders/123456789012", "api/orders/123456789012"},
      {"orders/abcdefgh123456789012", "[redacted]"},
      // 8 digits stay, 9 become a number; groups joined by "-" are one token.
      {"order 12345678", "order 12345678"},
      {"order 123456789", "order [number]"},
      {"tel 600 700 800", "tel 600 700 800"},
      {"tel 600-700-800", "tel [number]"},
      {"+48600700800:", "[number]:"},
      // Polish letters belong to tokens; punctuation around them separates.
      {"Błąd zapisu (zamówienie 123456789)", "Błąd zapisu (zamówienie [number])"},
      {"żółćżółćżółćżółćżółć1234", "[redacted]"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.input), c.expected) << c.input;
}

TEST(RedactText, SecretsInNestedJsonAndHeadersAreCaughtToo) {
  // These secrets are far too short for the 24-character rule; the member name or the word
  // "Bearer" before them is what gives them away.
  EXPECT_EQ(redact_report_text(R"(reply {"a":{"refresh_token":"x"}})"),
            R"(reply {"a":{"refresh_token":"[redacted]"}})");
  EXPECT_EQ(redact_report_text("Authorization: Bearer abc"), "Authorization: Bearer [redacted]");
  EXPECT_EQ(redact_report_text("header Bearer abc"), "header Bearer [redacted]");
}

TEST(TruncateChars, CountsScalarValuesNotBytes) {
  // The Polish letters take two bytes each, so these four characters are six bytes; a cut by bytes
  // would end too early or split a letter.
  EXPECT_EQ(utf8_first_chars("zażółć", 4), "zażó");
  EXPECT_EQ(utf8_first_chars("abc", 3), "abc");
  EXPECT_EQ(utf8_first_chars("abc", 10), "abc");
  EXPECT_EQ(utf8_first_chars("", 5), "");
  // The stray byte and the lead byte with nothing after it each become one replacement character.
  EXPECT_EQ(utf8_sanitize("ok\xff"
                          "x\xc3"),
            "ok\xEF\xBF\xBDx\xEF\xBF\xBD");
  // A replacement character already in the text is valid UTF-8 and stays as it is, so cleaning
  // twice changes nothing more.
  EXPECT_EQ(utf8_sanitize("zażółć \xEF\xBF\xBD"), "zażółć \xEF\xBF\xBD");
}

TEST(ReportFingerprint, Rules) {
  // SHA-256 of "offers.sync|sync failed for order  of  items", first 16 bytes.
  EXPECT_EQ(report_fingerprint("offers.sync", "sync failed for order 12 of 3 items"),
            "7b3504da6c77db0e061acf03d80c0abe");
  // Redacts before hashing, because several checks below depend on a marker standing where the
  // number was.
  auto of = [](std::string_view target, std::string_view message) {
    return report_fingerprint(target, redact_report_text(message));
  };
  // Numbers of at most 8 digits do not matter.
  EXPECT_EQ(of("a.b", "order 12345678 failed"), of("a.b", "order 87654321 failed"));
  // 9 digits become "[number]" first, so they do not matter either.
  EXPECT_EQ(of("a.b", "order 123456789 failed"), of("a.b", "order 987654321 failed"));
  // Nine digits leave the text "[number]" in the hashed message while eight digits leave nothing,
  // so the two differ.
  EXPECT_NE(of("a.b", "order 123456789 failed"), of("a.b", "order 12345678 failed"));
  // UUIDs stay (not "[redacted]"), so their letters tell reports apart.
  EXPECT_NE(of("a.b", "id 0f8fad5b-d9cb-469f-a165-70867728950e"), of("a.b", "id af8fad5b-d9cb-469f-a165-70867728950e"));
  // Only the first 400 non-digit characters count.
  std::string long_text;
  while (long_text.size() < 400) long_text += "word ";
  // The repeated word fills exactly 400 characters and the digits are not counted, so both tails
  // lie past the cut.
  EXPECT_EQ(of("a.b", long_text + "1234 tail one"), of("a.b", long_text + "tail two"));
  // Here the differing letter is the 400th character, the last one that counts.
  EXPECT_NE(of("a.b", std::string(399, 'x') + "a"), of("a.b", std::string(399, 'x') + "b"));
  // The target counts, whole.
  EXPECT_NE(of("a.b", "same"), of("a.c", "same"));
  // The targets differ only in a digit at position 201, so a target is neither cut nor stripped of
  // its digits before hashing.
  EXPECT_NE(of(std::string(200, 't') + "1", "same"), of(std::string(200, 't') + "2", "same"));
}

TEST_F(ReporterTest, RepeatsWithinTheWindowAreOnlyCounted) {
  // The messages in this test differ only in their digits, so they share a fingerprint and are
  // repeats of one another.
  record("offers.sync", "sync failed for order 12");
  clock_.advance(20s);
  record("offers.sync", "sync failed for order 13");
  clock_.advance(30s);
  record("offers.sync", "sync failed for order 14");
  auto reports = queued();
  ASSERT_EQ(reports.size(), 1u);
  // Repeats leave the queued line alone: its count stays 1 and its message is the first one's.
  // They are held apart as a suppressed count until the next line is written.
  EXPECT_EQ(reports[0].count, 1u);
  EXPECT_EQ(reports[0].message, "sync failed for order 12");
  EXPECT_EQ(report_suppressed_count(reports[0].fingerprint), 2u);

  // 299.9 s after the first: not yet 300 whole seconds.
  clock_.advance(249900ms);
  record("offers.sync", "sync failed for order 15");
  EXPECT_EQ(queued().size(), 1u);
  EXPECT_EQ(report_suppressed_count(reports[0].fingerprint), 3u);

  // Now exactly 300 s after the first report. The window runs from the last queued line and not
  // from the last repeat; otherwise the repeat 0.1 s ago would still hold this one back.
  clock_.advance(100ms);
  record("offers.sync", "sync failed for order 16");
  reports = queued();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].count, 4u);  // itself and the three counted
  EXPECT_EQ(report_suppressed_count(reports[1].fingerprint), 0u);
}

TEST_F(ReporterTest, AClockThatRunsBackwardsSuppresses) {
  record("a.b", "boom");
  // Elapsed time is now negative; it counts as inside the window, so a clock jump cannot flood the
  // queue.
  clock_.advance_monotonic(-10s);
  record("a.b", "boom");
  EXPECT_EQ(queued().size(), 1u);
  EXPECT_EQ(report_suppressed_count(queued()[0].fingerprint), 1u);
}

TEST_F(ReporterTest, QueueCapCountsNonBlankLines) {
  struct CapCase {
    int lines;
    int blank_lines;
    bool added;
  };
  // The cap is 200 non-blank lines: 199 leave room for one more, 200 do not.
  const CapCase cases[] = {
      {199, 0, true},
      {199, 5, true},  // blank lines do not count
      {200, 0, false},
      {200, 3, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    std::string text;
    // These lines do not parse as reports, yet they take up room under the cap.
    for (int index = 0; index < c.lines; ++index) text += "not a report\n";
    for (int index = 0; index < c.blank_lines; ++index) text += " \t\r\n";
    write_queue(text);
    // Each round uses its own letter, "round a", "round b" and so on. A digit would be dropped
    // from the fingerprint, and the later rounds would be held back as repeats and not by the cap.
    record("cap.test", "round " + std::string(1, static_cast<char>('a' + round++)));
    auto after = read_queue_file(queue_path()).value();
    // Counts lines and not parsed reports, since the filler lines are not readable.
    EXPECT_EQ(queue_lines(after).size(), static_cast<size_t>(c.lines + (c.added ? 1 : 0)))
        << c.lines << " lines, " << c.blank_lines << " blank";
  }
}

TEST_F(ReporterTest, SwitchedOffOrUnconfiguredQueuesNothing) {
  set_error_reporting_enabled_flag(false);
  record("a.b", "boom");
  EXPECT_FALSE(std::filesystem::exists(queue_path()));
  // No value, as opposed to 0, means the fingerprint was never noted, so the dropped report leaves
  // no trace in the repeat counts either.
  EXPECT_EQ(report_suppressed_count(report_fingerprint("a.b", "boom")), std::nullopt);

  // No configuration is set after this reset, so the reporter has no queue path to write to.
  reporter_reset_for_test();
  record("a.b", "boom");
  EXPECT_FALSE(std::filesystem::exists(queue_path()));
  EXPECT_EQ(report_suppressed_count(report_fingerprint("a.b", "boom")), std::nullopt);
}

TEST_F(ReporterTest, LineFormatAndCuts) {
  record_client_error_report("WARN", "ui.view", "x \"quoted\" é\n", std::nullopt, {});
  auto text = read_queue_file(queue_path()).value();
  // Compares the exact bytes: member order, escaping, and a single line feed at the end. An absent
  // stack and an empty breadcrumb list leave no member at all, while attempts is written even when
  // 0.
  EXPECT_EQ(text,
            "{\"fingerprint\":\"" + report_fingerprint("ui.view", "x \"quoted\" é\n") +
                "\",\"level\":\"WARN\",\"target\":\"ui.view\",\"message\":\"x \\\"quoted\\\" é\\n\","
                "\"appVersion\":\"1.2.6\",\"platform\":\"linux x86_64\",\"occurredAt\":\"2026-03-01T10:00:00+00:00\","
                "\"count\":1,\"attempts\":0}\n");

  // Removes the first line so that the next read sees only the report with the long fields.
  std::filesystem::remove(queue_path());
  // Each field is longer than its limit, so the lengths below show the cuts: 40 to 32, 130 to 120
  // and 500 to 450 here, and 120 to 110, 2000 to 1800 and 5000 to 3500 in the report itself.
  std::vector<Breadcrumb> crumbs = {{std::string(40, 'L'), std::string(130, 't'), std::string(500, 'm')}};
  record_client_error_report("PANIC", std::string(120, 'T'), std::string(2000, 'M'), std::string(5000, 's'), crumbs);
  auto reports = queued();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].target, std::string(110, 'T'));
  EXPECT_EQ(reports[0].message, std::string(1800, 'M'));
  EXPECT_EQ(reports[0].stack, std::string(3500, 's'));
  ASSERT_EQ(reports[0].breadcrumbs.size(), 1u);
  EXPECT_EQ(reports[0].breadcrumbs[0],
            (Breadcrumb{std::string(32, 'L'), std::string(120, 't'), std::string(450, 'm')}));
  // The fingerprint uses the whole target.
  EXPECT_EQ(reports[0].fingerprint, report_fingerprint(std::string(120, 'T'), std::string(2000, 'M')));
}

TEST_F(ReporterTest, TargetAndLevelAreNeverRedacted) {
  record_client_error_report("jan@example.pl", "jan@example.pl", "mail jan@example.pl", std::nullopt, {});
  auto reports = queued();
  ASSERT_EQ(reports.size(), 1u);
  // The same address stays whole in level and target and becomes a marker only in the message.
  EXPECT_EQ(reports[0].level, "jan@example.pl");
  EXPECT_EQ(reports[0].target, "jan@example.pl");
  EXPECT_EQ(reports[0].message, "mail [email]");
}

TEST_F(ReporterTest, ErrorLogEntriesBecomeReportsWithBreadcrumbs) {
  // From here on log entries can become reports; without this call app_log would only leave
  // breadcrumbs.
  install_log_error_reporting();
  app_log("INFO", "offers.sync", "start account=jan@example.pl");
  app_log("ERROR", "offers.sync", R"(failed body={"data":{"accessToken":"abc"}})");
  app_log("ERROR", "reporting", "never a report");
  // Targets are compared by their beginning, so everything starting with "reporting" is left out.
  // Otherwise an error logged under the reporter's own target could produce a further report.
  app_log("ERROR", "reportingx", "never a report either");
  app_log("ERROR", "report", "a shorter beginning reports");
  app_log("error", "offers.sync", "lower case level makes no report");

  auto reports = queued();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].level, "ERROR");
  EXPECT_EQ(reports[0].target, "offers.sync");
  EXPECT_EQ(reports[0].message, R"(failed body={"data":{"accessToken":"[redacted]"}})");
  EXPECT_FALSE(reports[0].stack);
  ASSERT_EQ(reports[0].breadcrumbs.size(), 2u);
  // Breadcrumbs are redacted as well, not only the message of the report.
  EXPECT_EQ(reports[0].breadcrumbs[0], (Breadcrumb{"INFO", "offers.sync", "start account=[email]"}));
  EXPECT_EQ(reports[0].breadcrumbs[1].message, reports[0].message);  // the entry itself comes last
  EXPECT_EQ(reports[1].target, "report");
  // Five entries up to and including this one: those that made no report themselves still count as
  // breadcrumbs. The "error" entry came later and is not among them.
  EXPECT_EQ(reports[1].breadcrumbs.size(), 5u);
}

TEST_F(ReporterTest, BreadcrumbsAreTheNewestFifteen) {
  for (int index = 1; index <= 20; ++index) app_log("INFO", "t", "entry " + std::to_string(index));
  auto crumbs = report_breadcrumbs();
  ASSERT_EQ(crumbs.size(), 15u);
  // Of 20 entries the first five have dropped out; the rest run from oldest to newest.
  EXPECT_EQ(crumbs.front().message, "entry 6");
  EXPECT_EQ(crumbs.back().message, "entry 20");
}

struct ParseCase {
  const char* line;
  bool readable;
};

TEST(QueuedReportLine, ParseTable) {
  // The readable rows show that stack, breadcrumbs and attempts may be missing, but only stack may
  // be null. Counts are unsigned 32-bit: 4294967295 is read, and one more is refused and not
  // wrapped to 0. White space after the object is accepted, other text is not.
  const ParseCase cases[] = {
      {R"({"fingerprint":"f","level":"ERROR","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1})",
       true},
      // Any order, unknown members ignored (also when repeated), stack null.
      {R"({"count":2,"x":1,"x":{"y":1},"occurredAt":"o","platform":"p","appVersion":"1","message":"m","target":"t","level":"L","fingerprint":"f","stack":null})",
       true},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":4294967295,"attempts":4294967295,"breadcrumbs":[]})",
       true},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"breadcrumbs":[{"level":"a","target":"b","message":"c","extra":1}]} )",
       true},
      // Missing required members.
      {R"({"level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1})", false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o"})",
       false},
      // A member given twice.
      {R"({"fingerprint":"f","fingerprint":"g","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"breadcrumbs":[{"level":"a","level":"a","target":"b","message":"c"}]})",
       false},
      // Wrong types and ranges.
      {R"({"fingerprint":1,"level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":4294967296})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":-1})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1.5})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"attempts":null})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"stack":5})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"breadcrumbs":[{"level":"a","target":"b"}]})",
       false},
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1,"breadcrumbs":null})",
       false},
      // Text after the object, not an object, not JSON.
      {R"({"fingerprint":"f","level":"E","target":"t","message":"m","appVersion":"1","platform":"p","occurredAt":"o","count":1} x)",
       false},
      {R"([1,2])", false},
      {R"({"fingerprint":"f",)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_queued_report_line(c.line).has_value(), c.readable) << c.line;
}

TEST(QueuedReportLine, RoundTrips) {
  // The values go in by position, so the order must follow the members of QueuedReport.
  QueuedReport report{"0123456789abcdef0123456789abcdef",
                      "PANIC",
                      "app.panic",
                      "ząb \"x\"\t",
                      "at main.cpp:1:2",
                      "1.2.6",
                      "linux x86_64",
                      "2026-03-01T10:00:00.5+00:00",
                      7,
                      {{"INFO", "t", "m"}, {"WARN", "u", "n"}},
                      3};
  auto line = queued_report_to_json(report);
  ASSERT_TRUE(line);
  // The queue holds one report per line, so a raw line feed inside the JSON would tear the report
  // in two.
  EXPECT_EQ(line->find('\n'), std::string::npos);
  // An empty result compares unequal to the report, so a failed parse fails here too.
  EXPECT_EQ(parse_queued_report_line(*line), report);
}

TEST(QueueLines, SplitsAtLineFeedsAndSkipsBlankLines) {
  // Covers a carriage return before the line feed, a line holding only a no-break space (bytes C2
  // A0), which counts as blank, and a last line without a line feed. The views point into the
  // literal, which stays alive for the comparison.
  auto lines = queue_lines("a\r\n\n  \nb\r\n\xc2\xa0\nc");
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace kx
