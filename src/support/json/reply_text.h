// support/json/reply_text.h
//
// A reply body taken as text, the way a caller does before reading it with
// json::from_text (to quote it in a failure, for instance): malformed UTF-8
// sequences become U+FFFD, one per maximal ill-formed subpart, so a text
// read never fails for the encoding alone. Reading the bytes directly
// (json::from_bytes) refuses such a string instead.
#pragma once

#include <string>
#include <string_view>

namespace kx::json {

std::string reply_text(std::string_view body);

// At most `limit` bytes of the text, cut back to the last whole character
// when the limit falls inside one (for quoting a reply in a message): the
// cut of support/utf8.h (utf8_prefix) under the name replies use.
std::string_view text_prefix(std::string_view text, std::size_t limit);

}  // namespace kx::json
