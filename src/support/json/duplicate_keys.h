// support/json/duplicate_keys.h
//
// Parsing a command's JSON with repeated keys refused. nlohmann's parser
// keeps the last of two equal keys, so {"id":5,"id":4} would act on 4 while
// a reader of the text sees 5; the command bridge parses its messages here
// and refuses such a call before it runs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::json {

struct DuplicateKey {
  // The keys of the objects around the repeated one, outermost first
  // (array positions are not counted); empty for a key of the root object.
  std::vector<std::string> path;
  std::string key;
  bool operator==(const DuplicateKey&) const = default;
};

// The parsed value (discarded when the text is not JSON), with the first
// repeated key of any object in document order in `duplicate`.
nlohmann::json parse_noting_duplicates(std::string_view text, std::optional<DuplicateKey>& duplicate);

}  // namespace kx::json
