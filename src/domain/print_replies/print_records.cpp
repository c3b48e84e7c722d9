// domain/print_replies/print_records.cpp
#include "domain/print_replies/print_readers.h"

KX_JSON_READERS(kx::print_replies::PrintSettings);
KX_JSON_READERS(kx::print_replies::PrintTarget);

namespace kx::print_replies {

json::JsonResult<PrintSettings> read_print_settings_text(std::string_view text) {
  return json::from_text<PrintSettings>(text);
}

}  // namespace kx::print_replies
