/*
 * Both scans make one forward pass over the caller's data. The event scan carries the best pair so
 * far and copies an event's texts only when it replaces that pair; the segment scan keeps its
 * place in TextSegments, so the next call continues after the last segment read.
 */
#include "support/reply_scans.h"

#include <nlohmann/json.hpp>

#include "support/unicode.h"

namespace kx {

EventStamp newest_event_by_occurred_at(EventStamp start, std::span<const nlohmann::json> events) {
  EventStamp newest = std::move(start);
  for (const auto& event : events) {
    if (!event.is_object()) continue;
    auto occurred_at = event.find("occurredAt");
    auto id = event.find("id");
    if (occurred_at == event.end() || id == event.end() || !occurred_at->is_string() || !id->is_string()) continue;
    // The is_string checks must come first: get_ref throws when the stored type differs.
    const auto& time = occurred_at->get_ref<const std::string&>();
    // std::string compares bytes as unsigned char: shorter first on a
    // common beginning, as wanted.
    if (newest.first.compare(time) > 0) continue;
    newest = EventStamp(time, id->get_ref<const std::string&>());
  }
  return newest;
}

std::optional<std::vector<std::string>> next_id_token_from_segments(TextSegments& segments) {
  while (!segments.finished) {
    std::string_view segment;
    if (auto separator = segments.rest.find("||"); separator != std::string_view::npos) {
      segment = segments.rest.substr(0, separator);
      segments.rest.remove_prefix(separator + 2);
    } else {
      segment = segments.rest;
      segments.rest = {};
      // Set before the last segment is examined: its tokens can still be returned, and the loop
      // ends after it.
      segments.finished = true;
    }
    std::vector<std::string> tokens;
    while (true) {
      auto comma = segment.find(',');
      // Without a comma, npos makes substr take all that is left, so the last part is checked too.
      std::string_view part = utf8_trim(segment.substr(0, comma));
      if (part.size() > 29 && part.find('-') != std::string_view::npos) tokens.emplace_back(part);
      if (comma == std::string_view::npos) break;
      segment.remove_prefix(comma + 1);
    }
    if (!tokens.empty()) return tokens;
  }
  return std::nullopt;
}

}  // namespace kx
