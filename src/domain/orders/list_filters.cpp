// domain/orders/list_filters.cpp
#include "domain/orders/list_filters.h"

#include "support/unicode.h"

namespace kx::orders {

// Normalises requested filter values for comparison in SQL. list_filter_first_value works as a
// cursor: it moves the caller's position past each value it looks at, skipped ones too, so
// list_filter_values can call it until nothing is left. From {" All", "", "Erli "} it returns
// "erli" and leaves the position at 3.
std::optional<std::string> list_filter_first_value(const std::vector<std::string>& values, std::size_t& position) {
  while (position < values.size()) {
    std::string value = utf8_to_lower(utf8_trim(values[position++]));
    if (!value.empty() && value != "all") return value;
  }
  return std::nullopt;
}

// An absent list, an empty one and one holding only "all" give the same empty result.
std::vector<std::string> list_filter_values(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> kept;
  if (!values) return kept;
  std::size_t position = 0;
  while (auto value = list_filter_first_value(*values, position)) kept.push_back(std::move(*value));
  return kept;
}

std::string upper_for_ascii_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 32);
      ++at;
    } else if (text.substr(at, 2) == "\xC4\xB1") {  // U+0131 dotless i
      out += 'I';
      at += 2;
    } else if (text.substr(at, 2) == "\xC5\xBF") {  // U+017F long s
      out += 'S';
      at += 2;
    } else {
      // Bytes of other multi-byte characters are copied singly and come out unchanged, since none
      // of them lies in a-z.
      out += static_cast<char>(c);
      ++at;
    }
  }
  return out;
}

}  // namespace kx::orders
