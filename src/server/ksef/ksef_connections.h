// server/ksef/ksef_connections.h
//
// The seller's KSeF connections, kept by the account server: listed with
// whether this desktop holds a certificate for each (`localCertificateStored`,
// the credential store's stored check, which asks for no unlock), saved for
// a seller profile, and deleted with the local certificate. The server call
// always comes first; the profile's KSeF columns change only after it
// succeeded, and a local failure after it is reported with the server's
// change left in place. The database lock is taken only for the one UPDATE.
//
// Commands (tasks): `list_ksef_connections`, `save_ksef_connection` (input:
// SaveKsefConnectionInput), `delete_ksef_connection` (id, localProfileId).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "platform/credential_store.h"
#include "server/account/account_request.h"
#include "support/app_error.h"
#include "support/json/record.h"
#include "support/time.h"

namespace kx {
class Router;
class Database;
}  // namespace kx

namespace kx::ksef {

struct SaveKsefConnectionInput {
  std::string local_profile_id;
  std::string display_name;
  std::string nip;
  std::string environment;  // "PRODUCTION", "TEST" or "DEMO"
};
constexpr auto json_record(std::type_identity<SaveKsefConnectionInput>) {
  using namespace kx::json;
  using R = SaveKsefConnectionInput;
  return record<R>("SaveKsefConnectionInput", field("localProfileId", &R::local_profile_id),
                   field("displayName", &R::display_name), field("nip", &R::nip),
                   field("environment", &R::environment));
}

// The index of a key of the input (0 to 3), or none for a key it ignores.
std::optional<int> save_ksef_connection_input_field(std::string_view key);

// Writes the three KSeF columns of the owner's profile; "seller profile does
// not exist" when the owner has no such profile.
[[nodiscard]] Status seller_profile_set_ksef_connection(Database& database, std::string_view profile_id,
                                                        const std::optional<std::string>& connection_id,
                                                        std::string_view environment, std::string_view status,
                                                        WallTime now);

// The server's connections with "localCertificateStored" set on every object.
[[nodiscard]] Result<nlohmann::json> ksef_list_connections(const AccountServer& server, CredentialStore& store);
// The server's reply, after the profile took the connection.
[[nodiscard]] Result<nlohmann::json> ksef_save_connection(const AccountServer& server,
                                                          const SaveKsefConnectionInput& input, WallTime now);
[[nodiscard]] Status ksef_delete_connection(const AccountServer& server, CredentialStore& store, std::string_view id,
                                            std::string_view local_profile_id, WallTime now);

void register_ksef_connection_commands(Router& router);

}  // namespace kx::ksef

KX_JSON_EXTERN_READERS(kx::ksef::SaveKsefConnectionInput);
