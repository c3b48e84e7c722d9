// integrations/erli/images.cpp
//
// See images.h.

#include "integrations/erli/images.h"

#include <nlohmann/json.hpp>

#include "support/unicode.h"

namespace kx::erli {

std::optional<std::string> trimmed_non_empty_text(std::string_view text) {
  std::string_view trimmed = utf8_trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Calls itself for array elements and for JSON held in a text, so the text ["", {"url": "a"}] is
// parsed, its blank first element is skipped and "a" is returned.
std::optional<std::string> erli_image_url_in_value(const nlohmann::json& value) {
  if (value.is_string()) {
    auto trimmed = trimmed_non_empty_text(value.get_ref<const std::string&>());
    if (!trimmed) return std::nullopt;
    if (trimmed->front() == '[' || trimmed->front() == '{') {
      // With exceptions turned off, malformed JSON comes back as a discarded value. It gives no
      // address, rather than the raw text.
      auto parsed = nlohmann::json::parse(*trimmed, nullptr, false);
      if (parsed.is_discarded()) return std::nullopt;
      return erli_image_url_in_value(parsed);
    }
    return trimmed;
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (auto url = erli_image_url_in_value(element)) return url;
    return std::nullopt;
  }
  if (value.is_object()) {
    // The order of this list decides, not the order in the document: {"url": "b", "internalUrl":
    // "a"} gives "a". A blank or non-text member is passed over and the next name is tried.
    for (const char* name :
         {"internalUrl", "url", "externalUrl", "imageUrl", "thumbnailUrl", "fileUrl", "originalUrl", "previewUrl"}) {
      auto found = value.find(name);
      if (found == value.end() || !found->is_string()) continue;
      if (auto url = trimmed_non_empty_text(found->get_ref<const std::string&>())) return url;
    }
  }
  return std::nullopt;
}

// A path that exists but holds no address does not end the search: {"images": [], "imageUrl": "a"}
// finds nothing under "images" and goes on to "a".
std::optional<std::string> erli_pick_image_url(const nlohmann::json& value) {
  // The pointers as member paths: none of them has an array index, so a
  // pointer resolves only through objects.
  struct Path {
    const char* first;
    const char* second;
  };
  static constexpr Path kPaths[] = {
      {"images", nullptr},       {"image", nullptr},     {"imageUrl", nullptr},     {"thumbnail", nullptr},
      {"thumbnailUrl", nullptr}, {"mainImage", nullptr}, {"primaryImage", nullptr}, {"photos", nullptr},
      {"location", "images"},    {"offer", "images"},    {"product", "images"},
  };
  if (value.is_object()) {
    for (const Path& path : kPaths) {
      auto member = value.find(path.first);
      if (member == value.end()) continue;
      const nlohmann::json* at = &*member;
      if (path.second) {
        if (!at->is_object()) continue;
        auto inner = at->find(path.second);
        if (inner == at->end()) continue;
        at = &*inner;
      }
      if (auto url = erli_image_url_in_value(*at)) return url;
    }
  }
  // Reached by values that are not objects, such as a bare text or list, and by objects whose
  // address lies directly in a member like "url", which the paths do not name.
  return erli_image_url_in_value(value);
}

}  // namespace kx::erli
