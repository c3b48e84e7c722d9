// fuzz/fuzz_support.h
//
// Checks shared by the fuzz targets of the JSON reading engine. A finding is
// a crash, a sanitizer report, a hang, or one of the aborts below: a
// document the engine accepts as a generic value must parse to the same
// value with nlohmann's parser, and a document nlohmann accepts must read
// here too unless it is nested deeper than the engine's limit or holds a
// number beyond a double's range.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/record_read.h"

namespace kx::fuzz {

[[noreturn]] inline void finding(const char* what, std::string_view detail) {
  std::fprintf(stderr, "FINDING: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Every failure read from bytes or text names its place.
inline void check_positioned(const std::string& error) {
  auto at = error.rfind(" at line ");
  if (at == std::string::npos || error.find(" column ", at) == std::string::npos) {
    finding("message without position", error);
  }
}

template <class T>
void read_document_checked(std::string_view input) {
  T out{};
  std::string error;
  if (!kx::json::read_document(input, out, error)) check_positioned(error);
}

inline void compare_with_tree_parser(std::string_view input) {
  // nlohmann's parser takes a NUL byte for the end of the input.
  if (input.find('\0') != std::string_view::npos) return;
  nlohmann::json ours;
  std::string error;
  bool read = kx::json::read_document(input, ours, error);
  nlohmann::json theirs = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
  bool parsed = !theirs.is_discarded();
  if (read && !parsed) finding("accepted here, refused by nlohmann", input);
  if (read && ours != theirs) finding("values differ", input);
  if (!read && parsed && !error.starts_with("recursion limit exceeded") && !error.starts_with("number out of range")) {
    finding("refused here, accepted by nlohmann", error);
  }
}

// nlohmann's tree of the input, or nullopt when it is not JSON.
inline std::optional<nlohmann::json> parse_tree(std::string_view input) {
  nlohmann::json tree = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

template <class T>
void read_tree_checked(const nlohmann::json& tree) {
  T out{};
  std::string error;
  if (!kx::json::read_tree(tree, out, error) && error.empty()) finding("failure without message", "");
}

// A record that reads from the text (so it repeats no key) reads the same
// from the parsed value of that text.
template <class T>
void same_from_text_and_tree(std::string_view input, const nlohmann::json& tree) {
  T from_text{}, from_tree{};
  std::string text_error, tree_error;
  if (!kx::json::read_document(input, from_text, text_error)) return;
  if (!kx::json::read_tree(tree, from_tree, tree_error) || !(from_text == from_tree)) {
    finding("text and argument value differ", input);
  }
}

}  // namespace kx::fuzz
