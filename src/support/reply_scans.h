// support/reply_scans.h
//
// Two scans over what marketplaces send back: the newest of a list of order
// events (the next event cursor), and the groups of shipment identifiers in
// an error message about pickups that must be booked separately.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kx {

// (occurredAt, id) of an order event.
using EventStamp = std::pair<std::string, std::string>;

// Walks the events in order; an event counts when it is an object whose
// "occurredAt" and "id" are both texts. It replaces the current pair unless
// the current occurredAt is greater (byte-wise), so among equal times the
// later event wins. Callers start with the first counting event.
EventStamp newest_event_by_occurred_at(EventStamp start, std::span<const nlohmann::json> events);

// Segments of a text separated by "||", read one at a time. The text must
// outlive the cursor.
struct TextSegments {
  explicit TextSegments(std::string_view text) : rest(text) {}
  std::string_view rest;
  bool finished = false;
};

// For the next segment that has any: its ","-separated parts, trimmed, that
// are longer than 29 bytes and contain "-" (identifiers such as UUIDs), in
// order. Segments without such parts are skipped; none after the last one.
std::optional<std::vector<std::string>> next_id_token_from_segments(TextSegments& segments);

}  // namespace kx
