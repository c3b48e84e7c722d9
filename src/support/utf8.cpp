// support/utf8.cpp
#include "support/utf8.h"

namespace kx {

std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int length = utf8_sequence(text, at);
  if (length < 0) {
    ++at;
    return std::nullopt;
  }
  // The lead byte keeps 5, 4 or 3 value bits for a 2, 3 or 4 byte sequence.
  char32_t value = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += static_cast<std::size_t>(length);
  return value;
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && utf8_is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view utf8_first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    const int step = utf8_sequence(text, at);
    at += step > 0 ? static_cast<std::size_t>(step) : 1;
  }
  return text.substr(0, at);
}

}  // namespace kx
