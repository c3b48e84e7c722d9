// support/json/reply_text.cpp
#include "support/json/reply_text.h"

#include "support/utf8.h"

namespace kx::json {

// Copies runs of valid UTF-8 unchanged and puts one replacement in place of each bad stretch. A
// non-positive length from utf8_sequence ends a run; negated, it says how many bytes to skip, so
// zero would stall the loop.
std::string reply_text(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t run = at;
    int length = 0;
    while (run < body.size() && (length = utf8_sequence(body, run)) > 0) run += static_cast<std::size_t>(length);
    out.append(body.substr(at, run - at));
    if (run == body.size()) break;
    out.append(kUtf8Replacement);
    at = run + static_cast<std::size_t>(-length);
  }
  return out;
}

std::string_view text_prefix(std::string_view text, std::size_t limit) { return utf8_prefix(text, limit); }

}  // namespace kx::json
