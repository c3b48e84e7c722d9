// domain/returns/return_replies.cpp
#include "domain/returns/return_replies.h"

#include "support/json/record_writer.h"

namespace kx::returns {

std::string_view return_resolution_text(ReturnResolution resolution) {
  // The reading declaration holds the texts; writing uses the same ones.
  return json::variant_name(resolution);
}

void json_entry_return_resolution(ReturnResolution resolution, json::ReplyWriter& out) {
  json::json_map_entry_str(out, "resolution", return_resolution_text(resolution));
}

}  // namespace kx::returns
