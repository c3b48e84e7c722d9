// server/ksef/ksef_request.cpp
#include "server/ksef/ksef_request.h"

#include <nlohmann/json.hpp>

namespace kx::ksef {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text, so the caller has to test the length first.
bool all_hex(std::string_view text) {
  for (char c : text)
    if (!is_hex(c)) return false;
  return true;
}

// 8-4-4-4-12 hex digits joined by "-".
bool hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

AppError invoice_ksef_invalid_error(std::string message) {
  return AppError::invoice("invoice.ksef.invalid", std::move(message));
}

Result<nlohmann::json> ksef_server_request(const AccountServer& server, std::string_view method, std::string_view path,
                                           const std::optional<nlohmann::json>& body) {
  auto client = account_http_client();
  // Only the text of the client's error is carried on; its own code gives way to the shared one.
  if (!client) return fail(AppError::invoice("invoice.ksef.server", std::move(client).error().text));
  auto reply = account_authed_request(*client, server, method, path, body);
  if (!reply) return fail(AppError::invoice("invoice.ksef.server", std::move(reply).error().text));
  return std::move(*reply);
}

Result<std::string> ksef_identifier_check(std::string_view text) {
  // The length picks the form before the characters are read: 32 bare digits, 36 with hyphens, 38
  // with two braces, 45 with the nine-character prefix, which must be in lower case. The last two
  // hand their inner 36 characters to hyphenated. No accepted form can hold a slash, question mark
  // or percent sign, so callers can append the result as one path segment.
  const bool accepted =
      (text.size() == 32 && all_hex(text)) || hyphenated(text) ||
      (text.size() == 38 && text.front() == '{' && text.back() == '}' && hyphenated(text.substr(1, 36))) ||
      (text.size() == 45 && text.starts_with("urn:uuid:") && hyphenated(text.substr(9)));
  if (!accepted) return fail(invoice_ksef_invalid_error("invalid KSeF identifier"));
  return std::string(text);
}

}  // namespace kx::ksef
