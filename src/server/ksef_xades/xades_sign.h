// server/ksef_xades/xades_sign.h
//
// Signing the authorisation-token request that KSeF (through the account
// server) hands us: the request is accepted only in the one canonical form
// we would write ourselves (root AuthTokenRequest in the 2.0 or 2.1
// namespace, then Challenge, ContextIdentifier/Nip and
// SubjectIdentifierType, nothing else, no declaration, no white space), and
// the enveloped XAdES signature is written from fixed templates that are
// already canonical (exclusive canonicalisation), so that nothing is
// canonicalised at run time. RSA keys sign with PKCS #1 v1.5 and SHA-256,
// P-256 keys with ECDSA and deterministic nonces, so the same request
// signed within one millisecond gives the same bytes.
//
// Every failure is an Invoice error "invoice.ksef.invalid" whose detail is
// one of the Polish messages below.
#pragma once

#include <string>
#include <string_view>

#include "server/ksef_xades/signing_certificate.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::ksef {

inline constexpr std::string_view kAuthNamespace20 = "http://ksef.mf.gov.pl/auth/token/2.0";
inline constexpr std::string_view kAuthNamespace21 = "http://ksef.mf.gov.pl/auth/token/2.1";
inline constexpr std::size_t kAuthRequestMaxBytes = 16000;

inline constexpr std::string_view kAuthDocumentInvalid = "Niepoprawny dokument uwierzytelniający KSeF";
inline constexpr std::string_view kAuthNoNamespace = "Brak schemy dokumentu uwierzytelniającego KSeF";
inline constexpr std::string_view kAuthNamespaceUnsupported = "Nieobsługiwana schema uwierzytelniania KSeF";
inline constexpr std::string_view kAuthStructureInvalid = "Niepoprawna struktura dokumentu uwierzytelniającego KSeF";
inline constexpr std::string_view kAuthValueMissing = "Brak wartości w dokumencie uwierzytelniającym KSeF";
inline constexpr std::string_view kAuthDataInvalid = "Niepoprawne dane dokumentu uwierzytelniającego KSeF";
inline constexpr std::string_view kAuthNotCanonical = "Dokument KSeF nie ma oczekiwanej postaci kanonicznej";
inline constexpr std::string_view kAuthRsaSignFailed = "Nie można złożyć podpisu RSA XAdES";
inline constexpr std::string_view kAuthEcdsaSignFailed = "Nie można złożyć podpisu ECDSA XAdES";

// The request with its signature before the closing tag, signed at `now`
// (the signing time written is a minute earlier).
[[nodiscard]] Result<std::string> xades_sign_auth_token_request(std::string_view document,
                                                                const LocalSigningCertificate& certificate,
                                                                WallTime now);

// 8 digits, "CR", 10, 10 and 2 characters of 0-9 and A-F, joined by "-".
bool ksef_challenge_shape_ok(std::string_view text);

// The one accepted form of a request, from its namespace, challenge and NIP.
std::string ksef_auth_request_canonical(std::string_view ns, std::string_view challenge, std::string_view nip);

// The values a request carries, once checked (everything but the canonical
// form and the signature).
struct AuthTokenRequestValues {
  std::string ns;
  std::string challenge;
  std::string nip;
};
[[nodiscard]] Result<AuthTokenRequestValues> ksef_auth_request_read(std::string_view document);

}  // namespace kx::ksef
