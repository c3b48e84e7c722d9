// support/crypto_certificate.h
//
// The certificate half of the OpenSSL wrapper (support/crypto.h holds the
// keys and signatures): X.509 certificates read from DER into the fields a
// signing certificate shows, private keys read from PEM under one exact
// label each (unencrypted PKCS #8, PKCS #1 RSA, and PKCS #8 encrypted with
// PBES2 only: PBKDF2 with HMAC-SHA-2 or scrypt, AES-CBC or DES-EDE3-CBC,
// the cipher `openssl req -newkey` writes by default), and the public
// numbers a key pair is matched by. Failures are StepErrors naming what the
// input is not; nothing is logged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/crypto.h"
#include "support/step_error.h"

namespace kx {

struct CertificateFields {
  // The content bytes of the serial number's INTEGER as encoded (a leading
  // 00 byte kept).
  std::vector<std::uint8_t> serial_content;
  std::int64_t not_before = 0;  // seconds since the epoch, UTC
  std::int64_t not_after = 0;
  // "CN=..., O=..." in the encoded order; "+" joins the attributes of one
  // multi-valued name; "<X509Error: Invalid X.509 name>" when a value
  // cannot be decoded.
  std::string subject;
  std::string issuer;
  std::string key_algorithm_oid;              // dotted, e.g. "1.2.840.10045.2.1"
  std::vector<std::uint8_t> public_key_bits;  // the subjectPublicKey BIT STRING's bytes
};

[[nodiscard]] StepResult<CertificateFields> x509_fields_from_der(std::span<const std::uint8_t> der);

// The PEM block that opens at the first "-----BEGIN {label}-----" of `text`
// (text before it is skipped), its label checked exactly.
[[nodiscard]] StepResult<PrivateKey> private_key_from_pkcs8_pem(std::string_view text);
[[nodiscard]] StepResult<PrivateKey> private_key_from_pkcs1_rsa_pem(std::string_view text);
// "ENCRYPTED PRIVATE KEY", decrypted with the password's bytes; PBES1 and
// other schemes, key derivations and ciphers are refused.
[[nodiscard]] StepResult<PrivateKey> private_key_from_encrypted_pkcs8_pem(std::string_view text,
                                                                          std::string_view password);
inline constexpr std::string_view kEncryptedPkcs8Marker = "BEGIN ENCRYPTED PRIVATE KEY";
// Whether the encryption of an "ENCRYPTED PRIVATE KEY" block is one the
// decryption above accepts (false: another scheme, derivation or cipher);
// fails when the block is not such a document.
[[nodiscard]] StepResult<bool> encrypted_pkcs8_scheme_supported(std::string_view text);

// The key's size in bits (RSA: the modulus's significant bits).
[[nodiscard]] int key_bits(const CryptoKey& key);
// The uncompressed public point (04 X Y, 65 bytes) of a P-256 key; fails
// for any other key or curve.
[[nodiscard]] StepResult<std::vector<std::uint8_t>> p256_public_point(const CryptoKey& key);

struct RsaPublicNumbers {
  std::vector<std::uint8_t> modulus;  // big-endian, no leading zeros
  std::vector<std::uint8_t> exponent;
  bool operator==(const RsaPublicNumbers&) const = default;
};
[[nodiscard]] StepResult<RsaPublicNumbers> rsa_public_numbers(const CryptoKey& key);
// A PKCS #1 RSAPublicKey (the bits of an RSA certificate's key).
[[nodiscard]] StepResult<RsaPublicNumbers> rsa_public_numbers_from_pkcs1_der(std::span<const std::uint8_t> der);

// Unsigned big-endian bytes in decimal ("0" for none or all zeros).
std::string unsigned_decimal(std::span<const std::uint8_t> bytes);

// Overwrites the whole buffer, up to its capacity, with zero bytes (not
// optimised away), then empties it.
void wipe_text(std::string& text);

}  // namespace kx
