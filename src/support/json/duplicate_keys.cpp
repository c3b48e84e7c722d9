// support/json/duplicate_keys.cpp
//
// See duplicate_keys.h.

#include "support/json/duplicate_keys.h"

#include <set>

namespace kx::json {

// Parses the text while a callback follows the parser's events with a stack holding one frame per
// open object or array; object frames collect the keys seen so far. A repeat does not stop the
// parse, so callers must check both the duplicate and whether the value was discarded.
nlohmann::json parse_noting_duplicates(std::string_view text, std::optional<DuplicateKey>& duplicate) {
  duplicate.reset();
  struct Frame {
    bool object = false;
    std::set<std::string, std::less<>> keys;
    std::string current;
  };
  std::vector<Frame> open;
  using Event = nlohmann::json::parse_event_t;
  auto note = [&](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start: open.push_back(Frame{true, {}, {}}); break;
      case Event::array_start: open.push_back(Frame{false, {}, {}}); break;
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key: {
        if (open.empty() || !open.back().object || !parsed.is_string()) break;
        auto& frame = open.back();
        frame.current = parsed.get<std::string>();
        if (!frame.keys.insert(frame.current).second && !duplicate) {
          DuplicateKey found;
          found.key = frame.current;
          // Skips the innermost frame, which holds the repeat itself: a second "c" in
          // {"a":[{"c":1,"c":2}]} gives the path "a".
          for (std::size_t depth = 0; depth + 1 < open.size(); ++depth)
            if (open[depth].object) found.path.push_back(open[depth].current);
          duplicate = std::move(found);
        }
        break;
      }
      case Event::value: break;
    }
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), note, /*allow_exceptions=*/false);
}

}  // namespace kx::json
