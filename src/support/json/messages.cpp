// support/json/messages.cpp
#include "support/json/messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/bounded_text.h"
#include "support/text_escape.h"

namespace kx::json {

// Builds the wording of read failures in two layers: one set of functions phrases what the input
// held, the other joins such a phrase, or a key, with what was expected. Strings and unexpected
// keys from the input are shortened before they are quoted, so a huge value cannot swell a
// message, while declared names go in whole. Everything returns a fresh string and no state is
// kept.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of a double needs at most 309 integer digits plus the
  // shortest fraction (at most 767 digits for the smallest subnormal).
  char buffer[1100];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  std::string text(buffer, result.ptr);
  // Whole numbers come out without a point; 3 becomes "3.0", which keeps it distinct from an
  // integer in a message.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string quoted_text(std::string_view text) { return quoted_escaped(text, kMessageQuote); }

// A plain int matches neither overload better than the other, so callers must pass one of the two
// exact types.
std::string found_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string found_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string found_float(double value) { return "floating point `" + float_text(value) + "`"; }
std::string found_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
// Values and names below come from the input: each is echoed bounded.
std::string found_string(std::string_view value) { return "string " + quoted_text(bounded_text(value)); }

std::string found_text(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return found_boolean(value.get<bool>());
    case Type::number_integer: {
      auto number = value.get<std::int64_t>();
      // The signed kind can also hold non-negative numbers, for instance when a value was built
      // from a C++ int rather than parsed.
      return number >= 0 ? found_integer(static_cast<std::uint64_t>(number)) : found_integer(number);
    }
    case Type::number_unsigned: return found_integer(value.get<std::uint64_t>());
    case Type::number_float: return found_float(value.get<double>());
    case Type::string: return found_string(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    // A discarded value is what a failed parse without exceptions leaves behind; it falls through
    // to the final return.
    case Type::discarded: break;
  }
  return "unknown value";
}

// Both parts are inserted as they are, so any quoting must already be in them.
std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string out = "invalid length ";
  out.append(std::to_string(count)).append(", expected ").append(expected);
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out.append(key).append("`");
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out.append(bounded_text(key)).append("`");
  return out;
}

std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  auto quote = [&out](std::string_view name) { out.append("`").append(name).append("`"); };
  // An empty list still has to complete the sentence, as in "unknown field `x`, expected nothing".
  if (names.empty()) return "nothing";
  if (names.size() == 1) {
    quote(names[0]);
  } else if (names.size() == 2) {
    quote(names[0]);
    out += " or ";
    quote(names[1]);
  } else {
    // Three or more names are joined by commas alone, with no "or" before the last: "one of `a`,
    // `b`, `c`".
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quote(names[i]);
    }
  }
  return out;
}

// With key "c" and declared keys "a" and "b" this gives "unknown field `c`, expected `a` or `b`".
std::string unknown_field(std::string_view key, std::span<const std::string_view> declared) {
  std::string out = "unknown field `";
  out.append(bounded_text(key)).append("`, expected ").append(one_of(declared));
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `";
  out.append(bounded_text(name)).append("`, expected ").append(one_of(variants));
  return out;
}

std::string struct_text(std::string_view name) {
  std::string out = "struct ";
  out.append(name);
  return out;
}

// Only a count of exactly 1 takes the singular; 0 gives "with 0 elements".
std::string struct_length_text(std::string_view name, std::size_t fields) {
  std::string out = struct_text(name);
  out.append(" with ").append(std::to_string(fields)).append(fields == 1 ? " element" : " elements");
  return out;
}

}  // namespace kx::json
