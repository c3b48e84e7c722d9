// integrations/offer_transfer/json_pointer.cpp
#include "integrations/offer_transfer/json_pointer.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;

// Walks a JSON document along a slash-separated path, either to find a value or to put one there.
// Both directions unescape each segment with the same helper and then step from node to node by a
// raw pointer into the caller's document. The lookup is strict and changes nothing, giving up at
// the first step it cannot take; the setter accepts looser indexes and builds containers on its
// way.
std::string unescape_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  // "~1" first, then "~0": "~01" is "~1", not "/".
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '~' && i + 1 < segment.size() && segment[i + 1] == '1') {
      out += '/';
      ++i;
    } else {
      out += segment[i];
    }
  }
  std::string result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') {
      result += '~';
      ++i;
    } else {
      result += out[i];
    }
  }
  return result;
}

// One leading plus is dropped and zeros in front are harmless, so "+7" and "007" both give 7,
// while "++7" fails on its second plus.
std::optional<std::size_t> segment_index(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tested before multiplying, because an unsigned size wraps silently. With 64 bits,
    // 18446744073709551615 still passes and 18446744073709551616 is refused.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Json empty_container(bool index) { return index ? Json::array() : Json::object(); }

}  // namespace

const Json* json_pointer_find(const Json& document, std::string_view pointer) {
  const Json* current = &document;
  std::size_t position = 0;
  while (position < pointer.size()) {
    if (pointer[position] != '/') return nullptr;
    // The minimum turns "no further slash" into the end of the text. In "/a/b" the first token is
    // "a" and `position` moves to 2, the next slash; a trailing slash yields one last empty token.
    const std::size_t end = std::min(pointer.find('/', position + 1), pointer.size());
    const std::string token = unescape_segment(pointer.substr(position + 1, end - position - 1));
    if (current->is_object()) {
      auto found = current->find(token);
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      // Refuses "+1" and "01", which segment_index would accept for the setter; the emptiness test
      // comes first because front() needs a character.
      if (token.empty() || token.front() == '+' || (token.size() > 1 && token.front() == '0')) return nullptr;
      auto index = segment_index(token);
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[*index];
    } else {
      return nullptr;
    }
    position = end;
  }
  return current;
}

void json_pointer_set(Json& document, std::string_view pointer, Json value) {
  while (!pointer.empty() && pointer.front() == '/') pointer.remove_prefix(1);
  std::vector<std::string> segments;
  // The body runs at least once, so even an empty pointer gives one empty segment and
  // `segments.back()` below is valid.
  for (std::size_t start = 0;;) {
    const std::size_t slash = pointer.find('/', start);
    segments.push_back(
        unescape_segment(pointer.substr(start, slash == std::string_view::npos ? slash : slash - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  Json* node = &document;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::optional<std::size_t> index = segment_index(segments[i]);
    const bool next_is_index = segment_index(segments[i + 1]).has_value();
    // The kind follows this segment, not the next one: a null document with "/0/x" becomes an
    // array.
    if (!node->is_object() && !node->is_array()) *node = empty_container(index.has_value());
    if (node->is_object()) {
      auto found = node->find(segments[i]);
      // A new container has the kind the next segment needs, so once building starts the walk
      // cannot stop halfway. The early return below is reached only at an array that was already
      // in the document.
      if (found == node->end()) found = node->emplace(segments[i], empty_container(next_is_index)).first;
      node = &*found;
    } else {
      if (!index) return;
      while (node->size() <= *index) node->push_back(empty_container(next_is_index));
      // The address is taken after the array has grown, since appending may move its elements.
      node = &(*node)[*index];
    }
  }

  const std::string& last = segments.back();
  if (node->is_object()) {
    (*node)[last] = std::move(value);
  } else if (node->is_array()) {
    const std::optional<std::size_t> index = segment_index(last);
    if (!index) return;
    // Unlike the steps above, the last one does not fill gaps: index 5 on an array of two elements
    // puts the value at index 2.
    if (*index < node->size())
      (*node)[*index] = std::move(value);
    else
      node->push_back(std::move(value));
  }
}

}  // namespace kx::offer_transfer
