// integrations/inpost_common/label_file.cpp
//
// See label_file.h.

#include "integrations/inpost_common/label_file.h"

#include "platform/private_file.h"
#include "support/utf8.h"

namespace kx::inpost {
std::string label_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The cast matters because plain char may be signed: bytes of a multi-byte UTF-8 character
    // would then be negative, pass the test below 0x20 and turn into "_".
    unsigned char byte = static_cast<unsigned char>(c);
    bool separator = c == '/' || c == '\\' || c == ':';
    out += (separator || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  return out;
}

std::string label_file_name(std::string_view prefix, std::string_view part, std::string_view suffix) {
  std::string cleaned = label_name_part(part);
  // The sizes are unsigned, so they are compared before subtracting; otherwise long fixed texts
  // would wrap round to a huge room. A 6-byte prefix and a 4-byte suffix leave 245 bytes for the
  // part.
  std::size_t room =
      kLabelNameLimit > prefix.size() + suffix.size() ? kLabelNameLimit - prefix.size() - suffix.size() : 0;
  std::string name(prefix);
  name += utf8_prefix(cleaned, room);
  name += suffix;
  return name;
}

StepResult<std::filesystem::path> label_file_write(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes) {
  const std::filesystem::path target = folder / std::string(name);
  // The step error carries a single text, so the failed call and its reason are joined here.
  if (auto written = private_file_write(target, bytes); !written)
    return step_fail(written.error().call + ": " + written.error().reason);
  return target;
}

}  // namespace kx::inpost
