// server/ksef_xades/signing_certificate.h
//
// A signing certificate as the signature needs it: the opened key, the
// certificate's DER bytes and the texts it names (serial, validity, subject,
// issuer). server/ksef/local_certificate.h loads one from a connection's
// files; xades_sign.h signs with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/crypto.h"

namespace kx::ksef {

enum class LocalSigningKeyKind {
  Rsa,     // RSASSA-PKCS1-v1_5 with SHA-256
  EcP256,  // ECDSA with SHA-256
};

struct LocalSigningKey {
  LocalSigningKeyKind kind = LocalSigningKeyKind::Rsa;
  PrivateKey key;
};

struct LocalSigningCertificate {
  LocalSigningKey key;
  std::vector<std::uint8_t> certificate_der;
  std::string serial_hex;      // the serial's encoded content bytes, upper-case hex ("00A1B2")
  std::string serial_decimal;  // the same bytes as an unsigned number ("41394")
  std::string valid_from;      // "Mar  7 09:05:00 2025 +00:00"
  std::string valid_to;
  std::string subject;  // "CN=..., O=..."
  std::string issuer;
};

}  // namespace kx::ksef
