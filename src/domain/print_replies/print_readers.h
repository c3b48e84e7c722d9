// domain/print_replies/print_readers.h
//
// The stored print settings read back from their text: an object ("label",
// "invoice"; other members skipped, however nested; a repeated member fails)
// or an array [label, invoice]; each target an object ("printer", "copies")
// or an array [printer, copies]. Blanks may stand around the value and
// between tokens, nesting stops at 128 levels, and only blanks may follow.
// A failure is the reader's message with " at line {} column {}".
#pragma once

#include <string_view>

#include "domain/print_replies/print_records.h"
#include "support/json/json.h"

namespace kx::print_replies {

[[nodiscard]] json::JsonResult<PrintSettings> read_print_settings_text(std::string_view text);

}  // namespace kx::print_replies
