#include "support/reply_scans.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx {
namespace {

TEST(ReplyScans, NewestEventByOccurredAt) {
  auto events = nlohmann::json::parse(R"([
    {"id": "a", "occurredAt": "2024-01-01T10:00:00Z"},
    {"id": "b", "occurredAt": "2024-01-02T10:00:00Z"},
    {"id": "c", "occurredAt": "2024-01-01T09:00:00Z"},
    {"id": "d", "occurredAt": "2024-01-02T10:00:00Z"},
    {"id": 5, "occurredAt": "2099-01-01T00:00:00Z"},
    {"id": "f"},
    "2099"
  ])");
  const auto& list = events.get_ref<const nlohmann::json::array_t&>();
  // Equal times: the later event ("d") wins; events without text members do not count.
  EXPECT_EQ(newest_event_by_occurred_at({"2024-01-01T10:00:00Z", "a"}, list), EventStamp("2024-01-02T10:00:00Z", "d"));
  // A start newer than every event stays.
  EXPECT_EQ(newest_event_by_occurred_at({"2025", "z"}, list), EventStamp("2025", "z"));
  // Byte order: a shorter text on a common beginning is smaller.
  auto short_first = nlohmann::json::parse(R"([{"id": "x", "occurredAt": "2024-01-01T10:00:00.5Z"}])");
  EXPECT_EQ(
      newest_event_by_occurred_at({"2024-01-01T10:00:00", "s"}, short_first.get_ref<const nlohmann::json::array_t&>())
          .second,
      "x");
}

TEST(ReplyScans, IdTokensFromSegments) {
  const std::string a = "3f1c2a4e-0b7d-4c1e-9a55-6c2d1e0f9b11";
  const std::string b = "7e6d5c4b-3a29-4817-b6f5-e4d3c2b1a099";
  const std::string text = "Shipments must be booked separately: short, x-y||  " + a + " , tiny ,  " + b + "||||" +
                           std::string(30, 'z') + "||" + b;
  TextSegments segments(text);
  // The first segment has only short parts (and a 30-byte part without "-"
  // later): both are skipped.
  EXPECT_EQ(next_id_token_from_segments(segments), (std::vector<std::string>{a, b}));
  EXPECT_EQ(next_id_token_from_segments(segments), (std::vector<std::string>{b}));
  EXPECT_EQ(next_id_token_from_segments(segments), std::nullopt);
  EXPECT_EQ(next_id_token_from_segments(segments), std::nullopt);

  TextSegments empty("");
  EXPECT_EQ(next_id_token_from_segments(empty), std::nullopt);
}

}  // namespace
}  // namespace kx
