// support/bounded_text.h
//
// The one bound on free text that leaves a value's owner: every log entry's
// message, every logged reply body and every argument echoed into an error
// text is cut here, so that no input, however long, grows the log, a report
// or a reply with it. A cut text keeps its first `limit` bytes (cut back to a
// whole UTF-8 character) and ends with "…(N bytes)", N the size of the whole
// text; a text within the bound is returned unchanged.
//
// The log also needs its values on one line: `escape_control_bytes` spells
// CR and LF as \r and \n and every other byte below 0x20 and DEL as \xNN, so
// a value cannot start a line of its own. Other bytes (UTF-8 included) and
// the backslash itself pass through, so texts without control bytes read as
// they always did.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::size_t kTextBound = 8 * 1024;

// `text` when it has at most `limit` bytes; else its first `limit` bytes (a
// whole UTF-8 character fewer when the limit falls inside one) followed by
// "…(N bytes)" with N = text.size().
[[nodiscard]] std::string bounded_text(std::string_view text, std::size_t limit = kTextBound);

// The same for the beginning of a longer text: `head` is cut as above when
// longer than `limit`, and marked with "…(whole_size bytes)" also when it is
// not (the rest was dropped before). `whole_size` is the size of the text
// `head` was taken from.
[[nodiscard]] std::string bounded_head(std::string_view head, std::size_t whole_size, std::size_t limit = kTextBound);

// True when the text holds a byte below 0x20 or DEL.
[[nodiscard]] bool has_control_bytes(std::string_view text);

// CR as \r, LF as \n, every other byte below 0x20 and DEL as \xNN (two
// lower-case hex digits); everything else copied. With `stop_after`, the
// escaping ends once the result holds more than that many bytes (a caller
// that cuts the result there need not escape the rest).
[[nodiscard]] std::string escape_control_bytes(std::string_view text, std::size_t stop_after = std::string::npos);

}  // namespace kx
