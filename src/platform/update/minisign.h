// platform/update/minisign.h
//
// Reading and checking minisign records, the format the update packages are
// signed in (Ed25519 through libsodium):
//   public key   "untrusted comment: ...\n" + Base64("Ed" | key id (8) | key (32))
//   signature    "untrusted comment: ...\n"
//                + Base64(algorithm (2) | key id (8) | signature (64)) + "\n"
//                + "trusted comment: <text>\n" + Base64(global signature (64))
// The algorithm "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file
// itself. The global signature covers the file signature followed by the
// trusted comment, so the comment cannot be changed without the key.
// The configuration and the update manifest carry each record as Base64 of
// its whole text (a public key is then 152 characters); the record text
// itself is accepted too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature is over BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Fails with event "update.key.invalid".
[[nodiscard]] Result<MinisignPublicKey> minisign_read_public_key(std::string_view text);
// Fails with event "update.signature.malformed".
[[nodiscard]] Result<MinisignSignature> minisign_read_signature(std::string_view text);

// Checks, in this order: the key ids match ("update.signature.key_mismatch"),
// the file signature ("update.signature.invalid"), the trusted comment's
// global signature ("update.signature.comment").
[[nodiscard]] Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::span<const std::uint8_t> file);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace kx
