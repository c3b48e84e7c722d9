// support/crypto.h
//
// The one wrapper over OpenSSL's libcrypto: SHA-256, HMAC-SHA256, and
// signing and verification with SHA-256 under RSA (PKCS #1 v1.5, as JWT's
// RS256) or ECDSA. Keys come as PEM: private keys as PKCS #8, public keys as
// SubjectPublicKeyInfo. ECDSA signatures are DER (what OpenSSL and X.509
// use) or the raw r||s form (what JWS's ES256 and XAdES use).
//
// Each failure is a StepError (nothing is logged): when an OpenSSL call
// fails, its text names the call ("EVP_DigestSignInit failed"); when an
// input is refused, it says what the input is not ("not a PEM
// SubjectPublicKeyInfo block"). A signature that does not verify is not a
// failure: verification answers false.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/step_error.h"

struct evp_pkey_st;

namespace kx {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] StepResult<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);
[[nodiscard]] StepResult<Sha256Digest> sha256(std::string_view bytes);
[[nodiscard]] StepResult<Sha256Digest> hmac_sha256(std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> message);
[[nodiscard]] StepResult<Sha256Digest> hmac_sha256(std::string_view key, std::string_view message);

enum class KeyAlgorithm { rsa, ecdsa, other };

// A key held by OpenSSL; move-only. A PrivateKey also serves where its
// public half is wanted (`public_key_of`).
class CryptoKey {
 public:
  CryptoKey() = default;
  explicit CryptoKey(evp_pkey_st* key) : key_(key) {}
  KeyAlgorithm algorithm() const;
  evp_pkey_st* raw() const { return key_.get(); }

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  std::unique_ptr<evp_pkey_st, Free> key_;
};
struct PrivateKey : CryptoKey {
  using CryptoKey::CryptoKey;
};
struct PublicKey : CryptoKey {
  using CryptoKey::CryptoKey;
};

// PEM "PRIVATE KEY" (PKCS #8, unencrypted).
[[nodiscard]] StepResult<PrivateKey> private_key_from_pem(std::string_view pem);
// PEM "PUBLIC KEY" (SubjectPublicKeyInfo).
[[nodiscard]] StepResult<PublicKey> public_key_from_pem(std::string_view pem);
[[nodiscard]] StepResult<std::string> private_key_pem(const PrivateKey& key);
[[nodiscard]] StepResult<std::string> public_key_pem(const CryptoKey& key);
[[nodiscard]] StepResult<PublicKey> public_key_of(const PrivateKey& key);

// A new key: RSA of `bits` bits, or ECDSA on P-256.
[[nodiscard]] StepResult<PrivateKey> generate_rsa_key(int bits);
[[nodiscard]] StepResult<PrivateKey> generate_ecdsa_p256_key();

enum class SignatureForm {
  der,    // RSA: the signature as is; ECDSA: DER SEQUENCE { r, s }
  raw_rs  // ECDSA only: r and s, each left-padded to the curve's size
};

// The SHA-256 signature of `message` (RSA PKCS #1 v1.5 or ECDSA by the key).
[[nodiscard]] StepResult<std::vector<std::uint8_t>> sign_sha256(const PrivateKey& key,
                                                                std::span<const std::uint8_t> message,
                                                                SignatureForm form = SignatureForm::der);
[[nodiscard]] StepResult<std::vector<std::uint8_t>> sign_sha256(const PrivateKey& key, std::string_view message,
                                                                SignatureForm form = SignatureForm::der);

// True when `signature` is a valid SHA-256 signature of `message` by `key`;
// false for any signature that is not (wrong key, altered bytes, malformed).
[[nodiscard]] StepResult<bool> verify_sha256(const CryptoKey& key, std::span<const std::uint8_t> message,
                                             std::span<const std::uint8_t> signature,
                                             SignatureForm form = SignatureForm::der);
[[nodiscard]] StepResult<bool> verify_sha256(const CryptoKey& key, std::string_view message,
                                             std::span<const std::uint8_t> signature,
                                             SignatureForm form = SignatureForm::der);

// Lower-case hexadecimal of bytes ("0a1b...").
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace kx
