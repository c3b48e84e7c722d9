#include "support/bounded_text.h"

#include "support/utf8.h"

namespace kx {
namespace {

constexpr std::string_view kCutMark = "\xE2\x80\xA6(";  // "…("

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string cut_with_mark(std::string_view text, std::size_t limit, std::size_t whole_size) {
  std::string_view kept = utf8_prefix(text, limit);
  std::string size = std::to_string(whole_size);
  std::string out;
  out.reserve(kept.size() + kCutMark.size() + size.size() + 7);
  out.append(kept).append(kCutMark).append(size).append(" bytes)");
  return out;
}

}  // namespace

std::string bounded_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return cut_with_mark(text, limit, text.size());
}

std::string bounded_head(std::string_view head, std::size_t whole_size, std::size_t limit) {
  if (head.size() <= limit && whole_size <= head.size()) return std::string(head);
  return cut_with_mark(head, limit, whole_size);
}

bool has_control_bytes(std::string_view text) {
  for (char c : text)
    if (is_control(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string escape_control_bytes(std::string_view text) {
  if (!has_control_bytes(text)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (!is_control(byte)) {
      out.push_back(c);
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\n') {
      out.append("\\n");
    } else {
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace kx
