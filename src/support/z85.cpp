/*
 * Converts between bytes and Z85 text, turning four bytes, read big-endian, into five base-85
 * digits and back. Both directions share one alphabet, which the decoder reads through a reverse
 * table built at compile time. Neither pads: a length that is not a whole number of groups gives
 * nullopt, while empty input gives an empty result.
 */
#include "support/z85.h"

#include <array>

namespace kx {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Character -> digit, -1 outside the alphabet.
constexpr std::array<int, 256> make_digits() {
  std::array<int, 256> digits{};
  // Zero is a valid digit, so unfilled entries would make foreign characters decode as '0'.
  for (auto& digit : digits) digit = -1;
  for (size_t index = 0; index < kAlphabet.size(); ++index)
    digits[static_cast<unsigned char>(kAlphabet[index])] = static_cast<int>(index);
  return digits;
}
constexpr std::array<int, 256> kDigits = make_digits();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t value = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char group[5];
    // Remainders come out lowest digit first, so the group fills from the back: 86 becomes
    // "00011".
    for (int position = 4; position >= 0; --position) {
      group[position] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (size_t at = 0; at < text.size(); at += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, which overflows 32 bits.
    std::uint64_t value = 0;
    for (size_t position = 0; position < 5; ++position) {
      int digit = kDigits[static_cast<unsigned char>(text[at + position])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // "%nSc0" is exactly 0xFFFFFFFF and passes; "%nSc1" would otherwise lose its top bit and
    // decode as four zero bytes.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

}  // namespace kx
