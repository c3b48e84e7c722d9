// support/base64.cpp
#include "support/base64.h"

#include <sodium.h>

namespace kx {
namespace {

int sodium_variant(Base64 variant) {
  switch (variant) {
    case Base64::standard: return sodium_base64_VARIANT_ORIGINAL;
    case Base64::standard_unpadded: return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    case Base64::url: return sodium_base64_VARIANT_URLSAFE;
    case Base64::url_unpadded: return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  return sodium_base64_VARIANT_ORIGINAL;
}

bool padded(Base64 variant) { return variant == Base64::standard || variant == Base64::url; }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64 variant) {
  int code = sodium_variant(variant);
  size_t size = sodium_base64_encoded_len(bytes.size(), code);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(), code);
  text.resize(size - 1);  // the terminating NUL
  return text;
}

std::string base64_encode(std::string_view bytes, Base64 variant) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), variant);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64 variant, const char* ignore) {
  // A padded encoding comes in whole groups of four; libsodium refuses the
  // others too, this only answers early.
  if (padded(variant) && ignore == nullptr && text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>();
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  size_t size = 0;
  const char* end = nullptr;
  // The whole text must be consumed: `end` stops at the first character that
  // is neither Base64 of the variant nor ignorable.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &size, &end,
                        sodium_variant(variant)) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace kx
