/*
 * Sends entries of awkward count, size and content through app_log and reads them back from the
 * developer log, from stderr or from an error sink. The log, the sink and the remembered secrets
 * belong to the whole process, so tests that read entries clear the log first, and the sink and
 * secrets are reset after use. Building an AppError also writes a line and stores an entry, so it
 * is checked the same way.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/app_error.h"
#include "support/bounded_text.h"
#include "support/secret_values.h"

namespace kx {
namespace {

TEST(AppLog, KeepsTheNewestThousand) {
  dev_log_clear();
  // One entry more than the log holds, so exactly "entry 1" has to go.
  for (int index = 1; index <= 1001; ++index) app_log("INFO", "test.log", "entry " + std::to_string(index));
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().message, "entry 2");
  EXPECT_EQ(entries.back().message, "entry 1001");
  auto newest = dev_log_newest(15);
  ASSERT_EQ(newest.size(), 15u);
  // The newest entries come oldest first: 15 ending at 1001 begin at 1001 - 15 + 1 = 987.
  EXPECT_EQ(newest.front().message, "entry 987");
}

TEST(AppLog, TimestampIsRfc3339Utc) {
  dev_log_clear();
  app_log("WARN", "test.log", "x");
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1u);
  // The whole text must match. The fraction may be absent or have 3, 6 or 9 digits, and UTC is
  // written as +00:00, not Z.
  EXPECT_TRUE(std::regex_match(entries[0].timestamp,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << entries[0].timestamp;
}

// The sink lambda captures nothing and finds the running test's list through this pointer, so it
// may be called only while that list lives.
std::vector<std::string>* sink_calls = nullptr;

// Of four calls one gets through: a "reporting." target is held back, and the level must be
// exactly "ERROR", so "error" and "WARN" don't count.
TEST(AppLog, OnlyNonReportingErrorsReachTheSink) {
  std::vector<std::string> calls;
  sink_calls = &calls;
  set_log_error_sink([](std::string_view target, std::string_view) { sink_calls->emplace_back(target); });
  app_log("ERROR", "offers.sync", "boom");
  app_log("ERROR", "reporting.upload", "boom");
  app_log("error", "offers.sync", "boom");
  app_log("WARN", "offers.sync", "boom");
  // Removed before the local list goes away; a later ERROR entry would otherwise write into a dead
  // vector.
  set_log_error_sink(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"offers.sync"});
}

// Counts the bytes of the texts, not string capacity or the entry structure itself.
size_t held_bytes(const std::vector<LogEntry>& entries) {
  size_t bytes = 0;
  for (const auto& entry : entries)
    bytes += entry.timestamp.size() + entry.level.size() + entry.target.size() + entry.message.size();
  return bytes;
}

TEST(AppLog, AValueCannotStartALineOfItsOwn) {
  dev_log_clear();
  ::testing::internal::CaptureStderr();
  // Line breaks stand in both the target and the message, since either could begin a forged line.
  app_log("WARN", "test.log\n[x]", "login=jan\r\n[2026-01-01T00:00:00+00:00] [INFO] account.authed: forged");
  std::string written = ::testing::internal::GetCapturedStderr();
  // The one line feed left is the terminator; the others became a backslash and a letter.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  EXPECT_TRUE(written.ends_with(
      "] [WARN] test.log\\n[x]: login=jan\\r\\n[2026-01-01T00:00:00+00:00] [INFO] account.authed: forged\n"))
      << written;
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "login=jan\\r\\n[2026-01-01T00:00:00+00:00] [INFO] account.authed: forged");
}

TEST(AppLog, AHugeBodyIsKeptBoundedWithItsWholeSize) {
  dev_log_clear();
  const std::string body(5'000'000, 'b');
  for (int call = 0; call < 3; ++call)
    app_log("WARN", "allegro.orders.sync", "order_events_failed status=400 body=" + body);
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& entry : entries) {
    // The 32 spare bytes cover the mark: 3 for the ellipsis and 15 for "(5000036 bytes)". That
    // size is the 36-byte prefix plus the body.
    EXPECT_LE(entry.message.size(), kTextBound + 32);
    EXPECT_TRUE(entry.message.starts_with("order_events_failed status=400 body=bbbb"));
    EXPECT_TRUE(entry.message.ends_with("b\xE2\x80\xA6(5000036 bytes)")) << entry.message.substr(kTextBound - 16);
  }
}

TEST(AppLog, TheFullListIsBoundedInBytes) {
  dev_log_clear();
  // Over the scan bound, and texts that grow when escaped: every way an
  // entry could exceed its share.
  const std::string long_name(4 * kLogNameBound, 'n');
  const std::string plain(kLogScanBound + 10, 'p');
  // Each line feed doubles when escaped, so half the scan bound grows to about the whole of it.
  const std::string breaks(kLogScanBound / 2, '\n');
  for (size_t index = 0; index < kDevLogCapacity; ++index)
    app_log(index % 2 ? "INFO" : long_name, long_name, index % 2 ? plain : breaks);
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), kDevLogCapacity);
  // One bounded message, two bounded names for level and target, and 128 bytes for the timestamp
  // and the size marks.
  const size_t per_entry = kTextBound + 2 * kLogNameBound + 128;
  EXPECT_LE(held_bytes(entries), kDevLogCapacity * per_entry);
  // The last index is odd, so the newest entry holds the plain text, and the oldest, index 0,
  // holds the line breaks.
  EXPECT_TRUE(entries.back().message.ends_with("(" + std::to_string(plain.size()) + " bytes)"));
  EXPECT_TRUE(entries.front().message.starts_with("\\n\\n"));
  EXPECT_TRUE(entries.front().target.ends_with("(" + std::to_string(long_name.size()) + " bytes)"));
}

TEST(AppLog, ARememberedSecretNeverReachesTheLogOrTheErrorLine) {
  dev_log_clear();
  forget_secret_values_for_test();
  const std::string token = "eyJhbGciOi.payload.sig-9f8e7d";
  // No field name or scheme stands before the token in the texts below, so it can be recognised
  // only because it was remembered.
  remember_secret_value(token);
  ::testing::internal::CaptureStderr();
  app_log("INFO", "account.refresh", "reply was " + token);
  // Long enough to be cut as well, so redaction and bounding meet in one text.
  const std::string detail = "server said: unknown " + token + " (" + std::string(20000, 'x') + ")";
  AppError error = AppError::server_generic("account.refresh", detail);
  std::string written = ::testing::internal::GetCapturedStderr();
  // Done before the checks, so a failed assertion can't leave the token remembered for later
  // tests.
  forget_secret_values_for_test();
  EXPECT_EQ(written.find(token), std::string::npos) << written.substr(0, 400);
  EXPECT_NE(
      written.find("[APP_ERROR] event=account.refresh key=err_server_generic detail=server said: unknown [redacted] ("),
      std::string::npos);
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "reply was [redacted]");
  // The error keeps a bounded detail whose mark names the whole size.
  EXPECT_LE(error.detail.size(), kAppErrorDetailBound + 32);
  // The size is that of the detail as passed in. "[redacted]" is shorter than the token, so a size
  // taken after redaction would differ.
  const std::string mark = "(" + std::to_string(detail.size()) + " bytes)";
  EXPECT_TRUE(error.detail.ends_with(mark));
  EXPECT_TRUE(entries[1].message.ends_with(mark)) << entries[1].message.substr(entries[1].message.size() - 40);
}

}  // namespace
}  // namespace kx
