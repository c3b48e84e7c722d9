// support/json/messages.h
//
// The texts of read failures, shared by every source and by the command
// router's plain argument kinds, so that one mistake reads the same wherever
// it is found: "invalid type: {found}, expected {expected}" and its siblings.
// Nothing here knows about positions; the scanner appends those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx::json {

// A floating number in plain decimal notation, shortest round-trip digits,
// always with a decimal point: "12.5", "3.0", "100000000000000000000.0".
std::string float_text(double value);

// A text as messages quote it: in double quotes, with \" \\ \n \r \t \0
// escaped and other control characters as \u{hex}.
std::string quoted_text(std::string_view text);

// What was found, for the first placeholder of "invalid type" and "invalid
// value": "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string found_text(const nlohmann::json& value);
std::string found_integer(std::uint64_t value);
std::string found_integer(std::int64_t value);
std::string found_float(double value);
std::string found_boolean(bool value);
std::string found_string(std::string_view value);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {count}, expected {expected}".
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> declared);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// Names listed as the expected part of unknown variants and fields: "`a`",
// "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// "struct {name}" and "struct {name} with {n} elements" (" element" for one).
std::string struct_text(std::string_view name);
std::string struct_length_text(std::string_view name, std::size_t fields);

// The expected part of an argument or owned array form that is too long.
inline constexpr std::string_view kFewerElements = "fewer elements in array";
// Misuse guard of field access: a value asked for while no key is pending.
inline constexpr std::string_view kValueIsMissing = "value is missing";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

}  // namespace kx::json
