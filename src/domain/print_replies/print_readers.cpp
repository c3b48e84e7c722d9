// domain/print_replies/print_readers.cpp
#include "domain/print_replies/print_readers.h"

namespace kx::print_replies {

// Turns the stored settings text into a PrintSettings, handing back the JSON reader's result
// unchanged.
json::JsonResult<PrintSettings> read_print_settings_text(std::string_view text) {
  return json::from_text<PrintSettings>(text);
}

}  // namespace kx::print_replies
