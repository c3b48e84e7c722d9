// support/base64.h
//
// Base64, through libsodium's constant-time codec, in the four variants of
// RFC 4648: the standard alphabet (+ /) or the URL-safe one (- _), each with
// or without '=' padding. Decoding is strict: the whole text must be one
// encoding of the variant (padding present exactly when the variant has it,
// unused trailing bits zero), save for the characters a caller names as
// ignorable (line breaks in a wrapped file).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class Base64 {
  standard,           // A-Z a-z 0-9 + /, padded with '='
  standard_unpadded,  // A-Z a-z 0-9 + /, no padding
  url,                // A-Z a-z 0-9 - _, padded with '='
  url_unpadded,       // A-Z a-z 0-9 - _, no padding (JWTs, PKCE)
};

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64 variant = Base64::standard);
std::string base64_encode(std::string_view bytes, Base64 variant = Base64::standard);

// The bytes `text` encodes, or nullopt when it is not one whole encoding of
// `variant`. `ignore` (may be null): characters skipped wherever they stand.
// The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64 variant = Base64::standard,
                                                       const char* ignore = nullptr);

}  // namespace kx
