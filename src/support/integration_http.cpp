/*
 * Supplies what requests to outside integrations have in common: a client with the shared
 * time-out, a checked set of headers, a User-Agent text and two ways to escape text for an
 * address. Header values are checked before they enter the list, and a failure comes back as an
 * AppError of the Integration kind. The two escapers differ in reach: one encodes each byte
 * outside a small ASCII set, the other just five characters.
 */
#include "support/integration_http.h"

#include "support/settings.h"
#include "support/unicode.h"

namespace kx {

bool is_valid_header_value(std::string_view value) {
  // The unsigned type matters: bytes from 0x80 up, as in UTF-8 text, would be negative as a signed
  // char and fail the range test.
  for (unsigned char c : value) {
    bool valid = (c >= 0x20 && c != 0x7F) || c == '\t';
    if (!valid) return false;
  }
  return true;
}

Result<HttpClient> integration_http_client() {
  // Options not named here keep their defaults, so redirects are followed and no address check
  // applies.
  auto client = HttpClient::create(HttpClientOptions{.timeout = kIntegrationRequestTimeout});
  if (!client)
    return fail(
        app_error_from_http(AppErrorKey::Integration, "integration.http.client_build", std::move(client).error()));
  return std::move(client).value();
}

std::string integration_client_identification(const AppSettings& settings) {
  // Trailing slashes go so that exactly one stands before the path, whether the setting ends in
  // none or several.
  std::string_view maker = settings.maker_site_url;
  while (maker.ends_with('/')) maker.remove_suffix(1);
  return "kartonix/1.0.0 (+" + std::string(maker) + "/allegro-api-info/)";
}

Result<std::vector<HttpHeader>> integration_http_headers(std::string_view token, std::string_view accept,
                                                         std::optional<std::string_view> content_type,
                                                         std::optional<std::string_view> client_identification) {
  std::vector<HttpHeader> headers;
  // The error is built from the event name alone, so a refused value, which may be the token, is
  // not passed on.
  auto add = [&](const char* name, std::string value, std::string_view event) -> Status {
    if (!is_valid_header_value(value)) return fail(app_error_from_header_value(AppErrorKey::Integration, event));
    headers.push_back(HttpHeader{name, std::move(value)});
    return {};
  };
  TRY_STATUS(add("Authorization", "Bearer " + std::string(token), "integration.http.authorization_header"));
  TRY_STATUS(add("Accept", std::string(accept), "integration.http.accept_header"));
  // A missing content type adds no header here, and HttpClient then keeps libcurl from adding its
  // own.
  if (content_type) TRY_STATUS(add("Content-Type", std::string(*content_type), "integration.http.content_type_header"));
  if (client_identification)
    TRY_STATUS(add("User-Agent", std::string(*client_identification), "integration.http.user_agent_header"));
  return headers;
}

std::string percent_encode_url_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works on bytes, so a multi-byte character gives one escape per byte: "a b/ż" becomes
  // "a%20b%2F%C5%BC".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// The percent sign is escaped too, so the input must not be escaped already: "%20" would become
// "%2520".
std::string escape_url_path_segment(char32_t character) {
  switch (character) {
    case U' ': return "%20";
    case U'/': return "%2F";
    case U'#': return "%23";
    case U'%': return "%25";
    case U'?': return "%3F";
    default: {
      std::string out;
      utf8_append(out, character);
      return out;
    }
  }
}

std::string escape_url_path_segment_text(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t at = 0; at < segment.size();) {
    // Keeps the position of the first byte, because the decoder moves `at`; the loop has no step
    // of its own and relies on that. An undecodable byte is copied unchanged.
    size_t start = at;
    auto code_point = utf8_decode_next(segment, at);
    if (code_point)
      out += escape_url_path_segment(*code_point);
    else
      out += segment[start];
  }
  return out;
}

}  // namespace kx
