// server/ksef/local_certificate.h
//
// A connection's local signing certificate: where its two files are and the
// password of the key (the secret the credential store keeps), and the
// certificate as loaded from them, with the texts the interface shows and
// the opened key that signs the authorisation request.
//
// Loading checks, in this order, everything a seller can get wrong, each
// with its own Polish message and interface code: the certificate file (PEM when it
// starts with "-----BEGIN", DER otherwise), the key file (UTF-8 PEM), the
// certificate itself and its validity now (both bounds inclusive), the key
// type (RSA of at least 2048 bits, or EC P-256), the key's encryption, the
// password, and that the key belongs to the certificate. Nothing is written
// anywhere.
//
// Secrets are wiped: the password when the secret is released, the key
// file's text before the load returns, the key's private numbers when the
// certificate is released (OpenSSL clears them as it frees the key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/ksef_xades/signing_certificate.h"
#include "support/app_error.h"
#include "support/crypto.h"
#include "support/time.h"

namespace kx::ksef {

// The one kind of secret there is: a PEM (or DER) certificate file and a
// PEM key file.
struct LocalCertificateSecret {
  std::string certificate_path;
  std::string private_key_path;
  std::string password;  // may be empty

  LocalCertificateSecret() = default;
  LocalCertificateSecret(std::string certificate, std::string key, std::string password_text)
      : certificate_path(std::move(certificate)),
        private_key_path(std::move(key)),
        password(std::move(password_text)) {}
  LocalCertificateSecret(const LocalCertificateSecret&) = default;
  LocalCertificateSecret(LocalCertificateSecret&&) = default;
  LocalCertificateSecret& operator=(const LocalCertificateSecret&) = default;
  LocalCertificateSecret& operator=(LocalCertificateSecret&&) = default;
  ~LocalCertificateSecret();
};

// The loading messages, in the order of the checks.
inline constexpr std::string_view kCertificateUnreadable = "Nie można odczytać lokalnego pliku certyfikatu";
inline constexpr std::string_view kCertificateNotPem = "Plik .crt nie zawiera poprawnego certyfikatu PEM";
inline constexpr std::string_view kKeyUnreadable = "Nie można odczytać lokalnego pliku klucza prywatnego";
inline constexpr std::string_view kKeyNotPem = "Klucz prywatny KSeF nie jest plikiem PEM";
inline constexpr std::string_view kCertificateNotX509 = "Plik .crt nie zawiera poprawnego certyfikatu X.509";
inline constexpr std::string_view kCertificateNotValidNow = "Certyfikat KSeF nie jest obecnie ważny";
inline constexpr std::string_view kKeyTypeUnsupported = "Obsługiwane są certyfikaty z kluczem RSA lub EC P-256";
inline constexpr std::string_view kEcKeyUnopened =
    "Nie można otworzyć klucza EC P-256; sprawdź hasło i typ certyfikatu";
inline constexpr std::string_view kKeyNotPaired = "Certyfikat i klucz prywatny nie tworzą pary";
inline constexpr std::string_view kRsaKeyUnopened = "Nie można otworzyć klucza prywatnego; sprawdź hasło";
inline constexpr std::string_view kRsaKeyTooShort = "Klucz RSA certyfikatu musi mieć co najmniej 2048 bitów";
inline constexpr std::string_view kRsaPublicKeyInvalid = "Certyfikat zawiera niepoprawny klucz publiczny RSA";
// Before the key is opened (RSA or EC): an encrypted key whose encryption
// is neither PBES2 with AES-CBC or DES-EDE3-CBC (PKCS #12's or PKCS #5's
// older schemes, another cipher); the password is not tried.
inline constexpr std::string_view kKeyEncryptionUnsupported =
    "Klucz prywatny jest zaszyfrowany metodą, której program nie obsługuje";

// Why a certificate or key does not load, one per message above.
enum class CertificateRefusal : std::uint8_t {
  CertificateUnreadable,
  CertificateNotPem,
  KeyUnreadable,
  KeyNotPem,
  CertificateNotX509,
  CertificateNotValidNow,
  KeyTypeUnsupported,
  EcKeyUnopened,
  KeyNotPaired,
  RsaKeyUnopened,
  RsaKeyTooShort,
  RsaPublicKeyInvalid,
  KeyEncryptionUnsupported,
};
inline constexpr int kCertificateRefusalCount = 13;

// A refusal's message and the interface code (AppError::notice) that tells
// it the seller.
struct CertificateRefusalText {
  std::string_view message;
  std::string_view notice;
};
CertificateRefusalText certificate_refusal_text(CertificateRefusal refusal);

// The certificate and key of `secret`, checked at `now`; or, for the first
// check that fails, an Invoice error "invoice.ksef.invalid" whose detail is
// the check's message and whose notice is its code.
[[nodiscard]] Result<LocalSigningCertificate> load_local_certificate(const LocalCertificateSecret& secret,
                                                                     WallTime now);

// Releases them, wiping the key or the password.
void drop_local_signing_certificate(LocalSigningCertificate certificate);
void drop_local_certificate_secret(LocalCertificateSecret secret);

// "Mar  7 09:05:00 2025 +00:00" for a UTC time in seconds since the epoch.
std::string certificate_time_text(std::int64_t seconds);

}  // namespace kx::ksef
