/*
 * Cuts texts to a byte limit with a mark of their full size, and spells out control bytes.
 * bounded_text and bounded_head each decide whether a mark is due and share cut_with_mark, while
 * escape_control_bytes works apart from them and can stop early for a caller that cuts its result.
 */
#include "support/bounded_text.h"

#include <algorithm>

#include "support/utf8.h"

namespace kx {
namespace {

constexpr std::string_view kCutMark = "\xE2\x80\xA6(";  // "…("

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The mark comes on top of the limit: 10000 ASCII bytes cut at 8192 give 8192 + 4 + 5 + 7 = 8208.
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

std::string escape_control_bytes(std::string_view text, std::size_t stop_after) {
  if (!has_control_bytes(text)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size() + 16, stop_after == std::string::npos ? text.size() + 16 : stop_after + 8));
  std::size_t run = 0;  // start of the bytes not yet copied
  // out grows only at a control byte, so the stop is noticed only there. With stop_after 4,
  // "ab\ncd\nef" passes 4 bytes at the second LF and "ef" is dropped.
  for (std::size_t at = 0; at < text.size() && out.size() <= stop_after; ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (!is_control(byte)) continue;
    out.append(text.substr(run, at - run));
    run = at + 1;
    if (byte == '\r') {
      out.append("\\r");
    } else if (byte == '\n') {
      out.append("\\n");
    } else {
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
      out.append(escaped, sizeof escaped);
    }
  }
  if (out.size() <= stop_after) out.append(text.substr(std::min(run, text.size())));
  return out;
}

}  // namespace kx
