// db/values.h
//
// Value readers shared by the repositories: stored secrets, JSON lists of
// texts kept in a column, decimal amounts kept as text. None of them fails;
// a value that does not read gives the empty text or absent, as each says.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class SecretProtector;

// The secret of a stored text:
//   (a) "" gives "";
//   (b) a text beginning with "dpapi:v1:" is sealed: its Base64 body
//       (standard, padded, canonical) is opened with the per-user key; any
//       failure (bad Base64, tampered blob, another key, a Windows blob,
//       bytes that are not UTF-8) gives "" — the user signs in again;
//   (c) any other text (also one shorter than the prefix) is returned as is.
std::string unprotect_stored_secret(std::string_view stored);
std::string unprotect_stored_secret(std::string_view stored, SecretProtector& protector);

// One JSON value from the whole text (white space around it allowed),
// nesting at most 128 levels; nullopt when it does not read.
std::optional<nlohmann::json> json_parse_bounded(std::string_view text);

// An array whose elements are all strings, else absent (also for absent).
std::optional<std::vector<std::string>> parse_optional_string_list(const std::optional<std::string>& text);
// The same rule on a present text; any failure is the empty list.
std::vector<std::string> parse_string_list_or_empty(std::string_view text);

// A decimal number after trimming white space at both ends ("12.50 " ->
// 12.5); a text that is not a number ("12,50", "") gives absent.
std::optional<double> parse_optional_amount(const std::optional<std::string>& text);

}  // namespace kx
