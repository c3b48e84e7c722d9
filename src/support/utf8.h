// support/utf8.h
//
// UTF-8 sequences, in one place: the step over one sequence, decoding one
// code point, encoding one, the validity of a whole text and a cut that does
// not split a character. Well-formed means Unicode's table 3-7: no overlong
// forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
//
// What a caller does with a broken sequence is its own choice, and the
// callers differ on purpose: the JSON reader refuses it, the reply writer and
// reply_text replace each maximal ill-formed subpart with one U+FFFD,
// the decoders below give up one byte at a time. The step reports enough for
// each of them.
//
// Counting characters (utf8_first_chars) has one rule for broken bytes: a
// well-formed sequence is one character, and every byte that begins none is
// one character of its own, kept as it is. So a cut never splits a
// well-formed character, never drops or changes a byte before the cut, and
// counts a broken text the way utf8_decode_next walks it. The step and the validity check are inline: the JSON scanner,
// the reply writer and the row reader call them once per non-ASCII byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// True for a continuation byte (10xxxxxx).
constexpr bool utf8_is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The step over the sequence that starts at `at` (precondition: at < end):
//   > 0  the sequence is well-formed and this many bytes long (1 to 4);
//   < 0  it is not: the negated length of its maximal ill-formed subpart
//        (1 to 3), the bytes one U+FFFD stands for. The subpart ends either
//        at `end` (the text stops inside the sequence) or just before the
//        byte that breaks it; a lead byte that begins no sequence (0x80..0xC1,
//        0xF5..0xFF) gives -1.
inline int utf8_sequence(const char* at, const char* end) {
  auto lead = static_cast<unsigned char>(at[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (at + i == end) return -i;
    auto next = static_cast<unsigned char>(at[i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}

inline int utf8_sequence(std::string_view text, std::size_t at) {
  return utf8_sequence(text.data() + at, text.data() + text.size());
}

// The number of bytes of the sequence a lead byte announces: 1 for ASCII,
// 2 to 4 for a lead byte, 0 for a byte that begins none.
constexpr int utf8_lead_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when the whole text is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at != end) {
    if (static_cast<unsigned char>(*at) < 0x80) {
      ++at;
      continue;
    }
    int length = utf8_sequence(at, end);
    if (length < 0) return false;
    at += length;
  }
  return true;
}

// Decodes the code point starting at `at` and advances `at` past it. A byte
// that does not begin a well-formed sequence (overlong forms, surrogates and
// values above U+10FFFF included) gives nullopt and advances `at` by one.
// Precondition: at < text.size().
std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a code point (precondition: a scalar value).
// Inline: the JSON scanner writes every \u escape through it.
inline void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// At most `limit` bytes of the text, cut back to the last whole character
// when the limit falls inside one.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// The first `count` characters (code points) of the text, bytes that begin
// no well-formed sequence counting one each (the rule above); the whole text
// when it has no more.
std::string_view utf8_first_chars(std::string_view text, std::size_t count);

}  // namespace kx
