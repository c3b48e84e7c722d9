// domain/returns/return_replies.cpp
#include "domain/returns/return_replies.h"

namespace kx::returns {

std::string_view return_resolution_text(ReturnResolution resolution) {
  // The reading declaration holds the texts; writing uses the same ones.
  const auto& spec = json::enum_spec<ReturnResolution>;
  for (std::size_t i = 0; i < spec.values.size(); ++i) {
    if (spec.values[i] == resolution) return spec.names[i];
  }
  return {};
}

void json_entry_return_resolution(ReturnResolution resolution, json::ReplyWriter& out) {
  json::json_map_entry_str(out, "resolution", return_resolution_text(resolution));
}

}  // namespace kx::returns
