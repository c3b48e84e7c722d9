// support/text_escape.h
//
// Texts quoted the way the program's debugging forms and messages show them:
// in double quotes, with " and \ escaped, \n \r \t spelled out and other
// control bytes written as \u{hex}. Bytes at or above 0x80 pass through, so
// UTF-8 stays readable. The forms differ in two details that readers of the
// existing texts (logs, reports, failure messages) already see, so each
// caller names its own flavour instead of them being made alike.
#pragma once

#include <string>
#include <string_view>

namespace kx {

struct QuoteStyle {
  bool nul_as_backslash_zero = true;  // NUL as \0; false: as \u{0}
  bool escape_delete = true;          // DEL (0x7F) as \u{7f}; false: passed through
};

// The style of the JSON reader's messages and the money message.
inline constexpr QuoteStyle kMessageQuote{};
// The style of AppError's debugging form: NUL as \u{0}, DEL passed through.
inline constexpr QuoteStyle kAppErrorDebugQuote{.nul_as_backslash_zero = false, .escape_delete = false};

// `text` in double quotes, escaped as `style` says.
std::string quoted_escaped(std::string_view text, QuoteStyle style = kMessageQuote);

}  // namespace kx
