/*
 * Turns stored texts into the values the program works with: secrets, bounded JSON, string lists
 * and amounts. Input that cannot be read gives an empty or absent result instead of an error. The
 * list readers go through the bounded JSON parser, so its depth limit holds for them too.
 */
#include "db/values.h"

#include <charconv>

#include "db/row.h"
#include "platform/secret_protect.h"
#include "support/base64.h"

namespace kx {

// A text without the prefix is returned unchanged as a plain value. With it, the rest is decoded
// from base64, unsealed and checked as UTF-8; a failure at any of these steps gives an empty text,
// which callers cannot tell from an empty stored value.
std::string unprotect_stored_secret(std::string_view stored, SecretProtector& protector) {
  if (stored.empty()) return std::string();
  if (stored.size() < kStoredSecretPrefix.size() || !stored.starts_with(kStoredSecretPrefix))
    return std::string(stored);
  auto blob = base64_decode(stored.substr(kStoredSecretPrefix.size()));
  if (!blob) return std::string();
  auto plain = protector.unprotect_blob(*blob);
  if (!plain || !is_valid_utf8(*plain)) return std::string();
  return std::move(*plain);
}

std::string unprotect_stored_secret(std::string_view stored) {
  // The protector is needed only for sealed values; plain ones never touch
  // the key folder.
  if (stored.size() < kStoredSecretPrefix.size() || !stored.starts_with(kStoredSecretPrefix))
    return std::string(stored);
  return unprotect_stored_secret(stored, default_secret_protector());
}

std::optional<nlohmann::json> json_parse_bounded(std::string_view text) {
  constexpr int kMaxDepth = 128;
  bool too_deep = false;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // `depth` counts the containers around the one being opened.
    if ((event == nlohmann::json::parse_event_t::array_start || event == nlohmann::json::parse_event_t::object_start) &&
        depth >= kMaxDepth)
      too_deep = true;
    // Returning false only discards the part being read, and parsing goes on; the flag makes the
    // whole document count as unreadable instead of coming back with pieces missing.
    return !too_deep;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

// One element of another type rejects the whole list: `["a",1]` is absent, while `[]` is a
// present, empty list.
std::optional<std::vector<std::string>> parse_optional_string_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json_parse_bounded(*text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    list.push_back(element.get<std::string>());
  }
  return list;
}

std::vector<std::string> parse_string_list_or_empty(std::string_view text) {
  return parse_optional_string_list(std::string(text)).value_or(std::vector<std::string>());
}

std::optional<double> parse_optional_amount(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view view = *text;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!view.empty() && is_space(view.front())) view.remove_prefix(1);
  while (!view.empty() && is_space(view.back())) view.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign, so it is removed here.
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  if (view.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value, std::chars_format::general);
  // The number must fill the whole text: " +1.5e2 " gives 150, but "12,5" stops at the comma and
  // is absent, as is "1e999", which is out of range.
  if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

}  // namespace kx
