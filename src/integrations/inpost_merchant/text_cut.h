// integrations/inpost_merchant/text_cut.h
//
// A text cut for log lines and failure details: the first `count`
// characters (code points, not bytes) of a UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::inpost_merchant {

inline std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace kx::inpost_merchant
