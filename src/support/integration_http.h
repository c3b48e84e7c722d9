// support/integration_http.h
//
// The pieces every marketplace and carrier client (Allegro, Erli, InPost
// ShipX, InPost merchant) builds its requests from: the client with the fixed
// 45-second whole-request time-out, the request headers around the bearer
// token, the client identification text, and two escapes for values put
// into request addresses. The account server has its own client.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {

struct AppSettings;

inline constexpr std::chrono::seconds kIntegrationRequestTimeout{45};

// A new client whose whole request (sending until the whole reply has
// arrived) is limited to 45 s; TLS and the rest at libcurl's defaults. Each
// integration call makes its own. If the client cannot be built with that
// time-out, this fails (Integration, "integration.http.client_build") rather
// than handing out a client that could wait for ever.
[[nodiscard]] Result<HttpClient> integration_http_client();

// "kartonix/1.0.0 (+{maker_site_url}/allegro-api-info/)", sent as User-Agent
// by the Allegro requests.
std::string integration_client_identification(const AppSettings& settings);

// Headers in this order: Authorization "Bearer {token}", Accept, then
// Content-Type and User-Agent when given. A value with a byte that is
// neither visible ASCII, blank, tab nor >= 128 (line breaks in particular)
// fails with Integration, "integration.http.{authorization,accept,
// content_type,user_agent}_header", "failed to parse header value".
// Visible ASCII, blank, tab, or any byte >= 128; no other control bytes:
// what integration_http_headers accepts as a value.
bool is_valid_header_value(std::string_view value);

[[nodiscard]] Result<std::vector<HttpHeader>> integration_http_headers(
    std::string_view token, std::string_view accept, std::optional<std::string_view> content_type,
    std::optional<std::string_view> client_identification);

// One query value or path segment: RFC 3986 unreserved characters
// (letters, digits, "-", ".", "_", "~") unchanged, every other byte as
// "%XX" with upper-case hexadecimal digits.
std::string percent_encode_url_component(std::string_view text);

// The light escape of one character of a path segment: " " "/" "#" "%" "?"
// become "%20" "%2F" "%23" "%25" "%3F"; every other character, non-ASCII
// included, is written unchanged (as UTF-8).
std::string escape_url_path_segment(char32_t character);

// escape_url_path_segment over the characters of a UTF-8 segment, joined.
// Bytes that are not UTF-8 pass through unchanged.
std::string escape_url_path_segment_text(std::string_view segment);

}  // namespace kx
