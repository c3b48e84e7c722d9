// support/unicode.h
//
// The few Unicode operations the program needs on UTF-8 text, independent of
// the process locale (GTK may set one; results must not change with it):
// simple lower-case mapping (one code point to one, from a table generated
// from the Unicode 14.0 data) and trimming of Unicode white space. Decoding
// and encoding code points live in support/utf8.h. Invalid UTF-8 is never
// "repaired": bytes that do not form a code point pass through unchanged.
#pragma once

#include <string>
#include <string_view>

#include "support/utf8.h"

namespace kx {

// The simple lower-case mapping of one code point ('Ą' -> 'ą', 'Σ' -> 'σ',
// 'İ' -> 'i'); code points without one map to themselves.
char32_t unicode_to_lower(char32_t code_point);

// The whole text lower-cased code point by code point.
std::string utf8_to_lower(std::string_view text);

// The full upper-case mapping of one code point appended to `out`: the
// inverse of the simple lower-case table (the compatibility letters Kelvin,
// Angstrom, Ohm and dotted capital I never chosen as the upper form), plus
// the characters whose upper case differs from that inverse ("ß" -> "SS",
// "ı" -> "I", "ſ" -> "S", "ŉ" -> "ʼN", the Latin ligatures "ﬀ".."ﬆ",
// "µ" -> "Μ", "ς" -> "Σ"). Code points without one are appended unchanged.
void utf8_append_upper(std::string& out, char32_t code_point);

// The whole text upper-cased code point by code point (bytes that are not
// UTF-8 unchanged).
std::string utf8_to_upper(std::string_view text);

// Unicode White_Space (ASCII blanks and controls \t..\r, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool unicode_is_white_space(char32_t code_point);

// The text without leading and trailing Unicode white space.
std::string_view utf8_trim(std::string_view text);

}  // namespace kx
