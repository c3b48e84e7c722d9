// platform/uuid.cpp
#include "platform/uuid.h"

#include <array>
#include <cstdint>

namespace kx {

// Formats 16 bytes from the given source as a UUID, or passes on the source's error.
Result<std::string> uuid_v4_text(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  TRY_STATUS(random.fill(bytes));
  // The masks keep the low bits: 0xFF becomes 0x4F here and 0xBF in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace kx
