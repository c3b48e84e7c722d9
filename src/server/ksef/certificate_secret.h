// server/ksef/certificate_secret.h
//
// The local certificate secret of a KSeF connection in the desktop's
// credential store (platform/credential_store.h): one entry per signed-in
// account and connection, under the service "Kartonix KSeF certificates",
// named by the lower-case hex SHA-256 of "{owner}:{connection id}" so that
// neither id shows in the store. The secret is the compact JSON text
// {"format":"PEM_PAIR","certificate_path":..,"private_key_path":..,"password":..},
// every copy of it wiped once used.
#pragma once

#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "server/ksef/local_certificate.h"
#include "support/app_error.h"

namespace kx::ksef {

inline constexpr std::string_view kCertificateService = "Kartonix KSeF certificates";

// 64 lower-case hex digits.
std::string ksef_certificate_entry_name(std::string_view owner, std::string_view connection_id);

// The JSON text of a secret, and the secret of a stored text.
[[nodiscard]] Result<std::string> ksef_certificate_secret_json(const LocalCertificateSecret& secret);
[[nodiscard]] Result<LocalCertificateSecret> ksef_certificate_secret_parse(std::string_view text);

// Replaces the connection's secret ("invoice.ksef.certificate.serialize",
// ".keyring", ".store").
[[nodiscard]] Status ksef_certificate_secret_write(CredentialStore& store, std::string_view owner,
                                                   std::string_view connection_id,
                                                   const LocalCertificateSecret& secret);
// The connection's secret ("invoice.ksef.certificate.read" for any store
// failure, no entry included; ".deserialize" for a text that does not read).
[[nodiscard]] Result<LocalCertificateSecret> ksef_certificate_secret_read(CredentialStore& store,
                                                                          std::string_view owner,
                                                                          std::string_view connection_id);
// Whether one is stored, asking for no unlock; never fails.
bool ksef_certificate_secret_stored(CredentialStore& store, std::string_view owner, std::string_view connection_id);
// Deletes it; any failure (no entry included) is ignored.
void ksef_certificate_secret_remove(CredentialStore& store, std::string_view owner, std::string_view connection_id);

}  // namespace kx::ksef
