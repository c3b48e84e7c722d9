// support/z85.h
//
// Z85, the base-85 text encoding of ZeroMQ: each group of 4 bytes, read
// big-endian, becomes 5 characters of the Z85 alphabet, most significant
// first. Only whole groups are encoded: the input length must be a multiple
// of 4 (the text length a multiple of 5). Used for the command channel key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// nullopt when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// nullopt when the length is not a multiple of 5, a character is outside the
// alphabet, or a group exceeds 32 bits.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace kx
