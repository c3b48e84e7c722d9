// server/ksef/ksef_certificates.h
//
// The local signing certificate of a KSeF connection: importing it (two
// native file dialogs, the certificate and its key checked by loading them,
// the paths and the key password stored as the connection's secret in the
// credential store) and verifying it against KSeF through the account
// server (a challenge signed with it, sent back, and the outcome written as
// the seller profile's connection status).
//
// The dialogs, the key loading, the signing and the credential store run as
// one task on the runtime's blocking pool; no database lock is held across
// it or across a request. Before signing, the challenge's NIP must be the
// seller profile's: a relay must not get a signature for another company.
// The key password goes nowhere but the credential store: no log line,
// error or reply carries it.
//
// Commands (tasks): `import_ksef_certificate` (id, password) and
// `verify_ksef_certificate_connection` (id, localProfileId).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/credential_store.h"
#include "platform/file_dialog.h"
#include "server/account/account_request.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
class Router;
class Runtime;
}  // namespace kx

namespace kx::ksef {

struct ImportedKsefCertificate {
  std::string serial_number;  // upper-case hex
  std::string valid_from;
  std::string valid_to;
  std::string subject;
};

// {"serialNumber","validFrom","validTo","subject"} in that order.
std::string imported_ksef_certificate_json(const ImportedKsefCertificate& certificate);

// Where the certificate work of a command runs and what it uses.
struct KsefCertificateServices {
  CredentialStore& store;
  Runtime* runtime = nullptr;  // its blocking pool; none: a thread of its own
  std::function<WallTime()> now;
};

// The blocking part of the import: both dialogs, the loading, the store.
// Wipes `password` on every path.
[[nodiscard]] Result<ImportedKsefCertificate> ksef_certificate_import_task(std::string password,
                                                                           const std::string& owner,
                                                                           const std::string& connection_id,
                                                                           CredentialStore& store, WallTime now);
[[nodiscard]] Result<ImportedKsefCertificate> ksef_import_certificate(Database& database,
                                                                      const KsefCertificateServices& services,
                                                                      std::string_view id, std::string password);

// The blocking part of the verification: the secret read, the key loaded,
// the challenge signed.
[[nodiscard]] Result<std::string> ksef_certificate_sign_task(const std::string& owner, const std::string& connection_id,
                                                             const std::string& challenge, CredentialStore& store,
                                                             WallTime now);
// The server's verification reply, or the failure of the verification
// request (the profile then shows "ERROR").
[[nodiscard]] Result<nlohmann::json> ksef_verify_certificate_connection(const AccountServer& server,
                                                                        const KsefCertificateServices& services,
                                                                        std::string_view id,
                                                                        std::string_view local_profile_id);

void register_ksef_certificate_commands(Router& router);

}  // namespace kx::ksef
