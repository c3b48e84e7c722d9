#include "support/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace kx {
namespace {

TEST(AppLog, KeepsTheNewestThousand) {
  dev_log_clear();
  for (int index = 1; index <= 1001; ++index) app_log("INFO", "test.log", "entry " + std::to_string(index));
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().message, "entry 2");
  EXPECT_EQ(entries.back().message, "entry 1001");
  auto newest = dev_log_newest(15);
  ASSERT_EQ(newest.size(), 15u);
  EXPECT_EQ(newest.front().message, "entry 987");
}

TEST(AppLog, TimestampIsRfc3339Utc) {
  dev_log_clear();
  app_log("WARN", "test.log", "x");
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0].timestamp,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << entries[0].timestamp;
}

std::vector<std::string>* sink_calls = nullptr;

TEST(AppLog, OnlyNonReportingErrorsReachTheSink) {
  std::vector<std::string> calls;
  sink_calls = &calls;
  set_log_error_sink([](std::string_view target, std::string_view) { sink_calls->emplace_back(target); });
  app_log("ERROR", "offers.sync", "boom");
  app_log("ERROR", "reporting.upload", "boom");
  app_log("error", "offers.sync", "boom");
  app_log("WARN", "offers.sync", "boom");
  set_log_error_sink(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"offers.sync"});
}

}  // namespace
}  // namespace kx
