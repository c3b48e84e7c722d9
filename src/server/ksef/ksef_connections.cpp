/*
 * Keeps a seller's KSeF connections on the account server and mirrors the linked one in the local
 * seller profile. Save checks its input, sends it, requires an id in the reply and then writes id,
 * environment and status through seller_profile_set_ksef_connection; delete goes the same way and
 * clears them. List changes nothing locally and only marks each connection with the certificate
 * store's answer. The signed-in user's id ties these steps together, as it scopes both the profile
 * row and the stored certificates.
 */
#include "server/ksef/ksef_connections.h"

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/ksef_profiles.h"
#include "db/settings.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/ksef/certificate_secret.h"
#include "server/ksef/ksef_credentials.h"
#include "server/ksef/ksef_request.h"
#include "support/json/record_read.h"
#include "support/text_limits.h"
#include "support/unicode.h"

KX_JSON_READERS(kx::ksef::SaveKsefConnectionInput);

namespace kx::ksef {
namespace {

constexpr std::string_view kConnectionsPath = "/api/invoicing/ksef/connections";
// Counted in bytes, not characters: an id of 80 bytes passes, 81 is refused, and a two-byte letter
// uses up two.
constexpr std::size_t kProfileIdMaxBytes = 80;

// Compared exactly, so "test" or " TEST" is refused; the accepted spelling is what reaches both
// the server and the profile.
bool known_environment(std::string_view environment) {
  return environment == "PRODUCTION" || environment == "TEST" || environment == "DEMO";
}

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// Exactly ten ASCII digits; any other characters are allowed and not counted.
bool nip_has_ten_digits(std::string_view nip) {
  int digits = 0;
  // "123-456-78-90" counts to ten and passes, while "123-456-78-9" stops at nine and fails. The
  // checksum digit is not verified.
  for (char c : nip)
    if (c >= '0' && c <= '9') ++digits;
  return digits == 10;
}

Result<std::string> owner_of(Database& database) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  return std::move(*owner);
}

// The result refers to the context's database rather than owning one, so it must not outlive the
// context.
Result<AccountServer> server_of(AppContext& context, std::string_view event) {
  Database* database = TRY(database_of(context, event, AppErrorKey::ServerNoSession));
  return AccountServer{context.settings.account_server_url, *database};
}

}  // namespace

// The numbers follow the field order in json_record, so a field added or moved there has to change
// here too. Keys match exactly: "NIP" gives none.
std::optional<int> save_ksef_connection_input_field(std::string_view key) {
  if (key == "localProfileId") return 0;
  if (key == "displayName") return 1;
  if (key == "nip") return 2;
  if (key == "environment") return 3;
  return std::nullopt;
}

// A null `connection_id` is how delete unlinks the profile. The update is keyed by owner and
// profile id together, so a profile id belonging to another account changes no row and ends in the
// same error as an unknown one.
Status seller_profile_set_ksef_connection(Database& database, std::string_view profile_id,
                                          const std::optional<std::string>& connection_id, std::string_view environment,
                                          std::string_view status, WallTime now) {
  const std::string owner = TRY(owner_of(database));
  auto locked = TRY(db_lock_connection(database, "invoice.ksef.profile.lock"));
  const int changed =
      TRY(db_result(db_seller_profile_set_ksef_connection(locked.connection, owner, profile_id, connection_id,
                                                          environment, status, format_rfc3339_utc(now)),
                    "invoice.ksef.profile.update"));
  if (changed == 0) return fail(invoice_ksef_invalid_error("seller profile does not exist"));
  return {};
}

Result<nlohmann::json> ksef_list_connections(const AccountServer& server, CredentialStore& store) {
  nlohmann::json reply = TRY(ksef_server_request(server, "GET", kConnectionsPath));
  const std::string owner = TRY(owner_of(server.database));
  // A reply of another shape goes back to the caller as it came, without the certificate mark.
  if (!reply.is_array()) return reply;
  for (auto& connection : reply) {
    if (!connection.is_object()) continue;
    // Starts as false so that an object with a missing or non-string id still gets the key; the
    // interface need not handle its absence.
    bool stored = false;
    if (auto id = connection.find("id"); id != connection.end() && id->is_string())
      stored = ksef_certificate_secret_stored(store, owner, id->get_ref<const std::string&>());
    connection["localCertificateStored"] = stored;
  }
  return reply;
}

Result<nlohmann::json> ksef_save_connection(const AccountServer& server, const SaveKsefConnectionInput& input,
                                            WallTime now) {
  if (!known_environment(input.environment)) return fail(invoice_ksef_invalid_error("invalid KSeF environment"));
  if (blank(input.local_profile_id) || input.local_profile_id.size() > kProfileIdMaxBytes ||
      blank(input.display_name) || !nip_has_ten_digits(input.nip))
    return fail(invoice_ksef_invalid_error("invalid KSeF connection data"));
  // The server keeps and lists them as typed: the display name to the bound
  // of a name, the NIP with its separators to an invoice's tax id bound.
  if (text_over(input.display_name, kNameTextBytes) || text_over(input.nip, kCodeTextBytes))
    return fail(invoice_ksef_invalid_error("invalid KSeF connection data"));

  // The values exactly as typed: the server keeps the NIP as written.
  const nlohmann::json body = {{"localProfileId", input.local_profile_id},
                               {"displayName", input.display_name},
                               {"nip", input.nip},
                               {"environment", input.environment}};
  nlohmann::json reply = TRY(ksef_server_request(server, "POST", kConnectionsPath, body));

  // The ternary keeps find away from a non-object reply. Without a string id the profile is left
  // alone, as there would be nothing to link it to.
  const auto id = reply.is_object() ? reply.find("id") : reply.end();
  if (!reply.is_object() || id == reply.end() || !id->is_string())
    return fail(invoice_ksef_invalid_error("server did not return a KSeF connection id"));
  // Stands in when the reply carries no status string. It does not allow sending yet:
  // hand_over_claimed accepts only "VERIFIED".
  std::string status = "CONFIGURED";
  if (auto found = reply.find("status"); found != reply.end() && found->is_string()) status = found->get<std::string>();
  TRY(seller_profile_set_ksef_connection(server.database, input.local_profile_id, id->get<std::string>(),
                                         input.environment, status, now));
  return reply;
}

Status ksef_delete_connection(const AccountServer& server, CredentialStore& store, std::string_view id,
                              std::string_view local_profile_id, WallTime now) {
  // Checked before use because the id becomes part of the request path; the same checked text then
  // names the certificate to remove.
  const std::string checked = TRY(ksef_identifier_check(id));
  TRY(ksef_server_request(server, "DELETE", std::string(kConnectionsPath) + "/" + checked));
  // The local certificate goes with the connection; nobody signed in, or a
  // store that fails, leaves it (it is unusable without the connection).
  if (auto owner = account_current_user_id(server.database)) ksef_certificate_secret_remove(store, *owner, checked);
  // Unlinking puts the environment at "TEST" whatever it was before, so a profile that was on
  // "PRODUCTION" does not keep that value.
  return seller_profile_set_ksef_connection(server.database, local_profile_id, std::nullopt, "TEST", "NOT_CONFIGURED",
                                            now);
}

void register_ksef_connection_commands(Router& router) {
  router.task("list_ksef_connections", [](AppContext& context, const CommandArgs&) -> CommandReply {
    const auto server = OK_OR_REPLY(server_of(context, "invoice.ksef.server"));
    auto reply = OK_OR_REPLY(ksef_list_connections(server, ksef_credential_store(context.data_dir)));
    return json_reply(reply);
  });
  router.task("save_ksef_connection", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<SaveKsefConnectionInput>("input", arg_reader<SaveKsefConnectionInput>()));
    const auto server = OK_OR_REPLY(server_of(context, "invoice.ksef.server"));
    // The time is read before the request goes out, so the profile's timestamp marks the start of
    // the save, not the server's answer.
    auto reply = OK_OR_REPLY(ksef_save_connection(server, input, context.clock().now_utc()));
    return json_reply(reply);
  });
  router.task("delete_ksef_connection", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.text("id"));
    auto local_profile_id = ARG(args.text("localProfileId"));
    const auto server = OK_OR_REPLY(server_of(context, "invoice.ksef.server"));
    return null_reply(ksef_delete_connection(server, ksef_credential_store(context.data_dir), id, local_profile_id,
                                             context.clock().now_utc()));
  });
}

}  // namespace kx::ksef
