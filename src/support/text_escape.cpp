// support/text_escape.cpp
#include "support/text_escape.h"

#include <cstdio>

namespace kx {

std::string quoted_escaped(std::string_view text, QuoteStyle style) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative and pass the
  // `c < 0x20` test.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c == '\0' && style.nul_as_backslash_zero) {
      out += "\\0";
    } else if (c < 0x20 || (c == 0x7F && style.escape_delete)) {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace kx
