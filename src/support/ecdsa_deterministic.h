// support/ecdsa_deterministic.h
//
// ECDSA on P-256 with SHA-256 and deterministic nonces (RFC 6979), which the
// OpenSSL of this platform does not offer: the signing itself is
// libgcrypt's ("rfc6979" flag); the key comes from an OpenSSL key of
// support/crypto.h. The secret scalar is copied only into libgcrypt's
// secure memory, which is wiped when released, and our own copy is wiped
// before returning. The same key and message always give the same
// signature, r followed by s, 32 bytes each, big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "support/crypto.h"
#include "support/step_error.h"

namespace kx {

// `secret` is the private scalar, 32 bytes big-endian.
[[nodiscard]] StepResult<std::vector<std::uint8_t>> ecdsa_p256_sign_deterministic(
    std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t> message);
// The same for a P-256 key held by OpenSSL.
[[nodiscard]] StepResult<std::vector<std::uint8_t>> ecdsa_p256_sign_deterministic(
    const PrivateKey& key, std::span<const std::uint8_t> message);

}  // namespace kx
