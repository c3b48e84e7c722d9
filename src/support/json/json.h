// support/json/json.h
//
// The entry points of record reading, one per source (see record.h for how a
// record is declared, record_read.h for how it is read):
//
//   from_bytes    the whole body of an HTTP reply, as received (UTF-8 checked)
//   from_text     a JSON text the program holds (stored JSON, a body taken
//                 whole as text first); same rules and messages as bytes
//   from_argument one value of a command's argument object, already parsed
//   from_owned    a generic value parsed before and handed over whole
//
// The failure is the one message of the read: from bytes and texts completed
// with " at line {} column {}", from parsed values without a position. What a
// failure means (retry, skip, report) is the caller's decision. A command's
// record argument: args.record<T>("key", kx::json::from_argument<T>).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_result.h"
#include "support/json/record_read.h"

namespace kx::json {

template <class T>
[[nodiscard]] JsonResult<T> from_text(std::string_view text) {
  T out{};
  std::string error;
  if (read_document(text, out, error)) return out;
  return std::unexpected(std::move(error));
}

template <class T>
[[nodiscard]] JsonResult<T> from_bytes(std::string_view body) {
  return from_text<T>(body);
}

template <class T>
[[nodiscard]] JsonResult<T> from_bytes(std::span<const std::uint8_t> body) {
  return from_text<T>(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

template <class T>
[[nodiscard]] JsonResult<T> from_bytes(const std::vector<std::uint8_t>& body) {
  return from_bytes<T>(std::span<const std::uint8_t>(body));
}

template <class T>
[[nodiscard]] JsonResult<T> from_argument(const nlohmann::json& value) {
  T out{};
  std::string error;
  if (read_tree(value, out, error)) return out;
  return std::unexpected(std::move(error));
}

template <class T>
[[nodiscard]] JsonResult<T> from_owned(nlohmann::json value) {
  return from_argument<T>(value);
}

}  // namespace kx::json
