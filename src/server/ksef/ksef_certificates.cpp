/*
 * Imports a local signing certificate for a KSeF connection and verifies the connection by signing
 * a challenge from the account server with it. Both operations check the connection id and resolve
 * the owner, then hand the slow work to run_blocking and wait for its result. The import leaves
 * the file paths and password in the credential store, and the verification reads them back under
 * the same owner and connection id, so it depends on an earlier import. Once the verify request
 * has been made, its outcome is written to the seller profile, whether it succeeded or not.
 */
#include "server/ksef/ksef_certificates.h"

#include <future>
#include <memory>
#include <thread>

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
#include "server/ksef/local_certificate.h"
#include "server/ksef_xades/xades_sign.h"
#include "support/crypto_certificate.h"
#include "support/json/reply_writer.h"
#include "support/runtime.h"

namespace kx::ksef {
namespace {

const FileDialogRequest kCertificateDialog{"Wybierz certyfikat KSeF", "Certyfikat KSeF", {"crt", "cer", "pem"}};
const FileDialogRequest kKeyDialog{"Wybierz klucz prywatny KSeF", "Klucz prywatny KSeF", {"key", "pem"}};

// The id goes into the path unescaped, so callers pass one that ksef_identifier_check has
// accepted.
std::string connection_path(std::string_view id, std::string_view step) {
  return "/api/invoicing/ksef/connections/" + std::string(id) + "/certificate/" + std::string(step);
}

// Turns the account layer's step error into an AppError, which lets the functions below use TRY on
// it.
Result<std::string> certificate_owner(Database& database) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  return std::move(*owner);
}

// Runs `work` on the blocking pool and waits for it (`event` is a literal, as
// every event key). A task that throws or
// is dropped by a stopping runtime is an Invoice error under `event` with
// the runtime's description.
template <class T>
Result<T> run_blocking(Runtime* runtime, std::string_view event, std::function<Result<T>()> work) {
  // A promise can only be moved; sharing it through a pointer keeps the task below copyable.
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  auto body = [promise, work = std::move(work), event]() {
    // An exception must not leave the task: on a detached thread it would end the process. It is
    // turned into a failed result instead, which the waiting caller receives.
    try {
      promise->set_value(work());
    } catch (const std::exception& error) {
      promise->set_value(fail(AppError::invoice(event, error.what())));
    } catch (...) {
      promise->set_value(fail(AppError::invoice(event, "the task failed")));
    }
  };
  if (runtime) {
    runtime->spawn_blocking(std::move(body));
  } else {
    // The thread needs no join, because its result is awaited through the future.
    std::thread(std::move(body)).detach();
  }
  // Waiting here is what lets `work` capture references to the caller's objects, as both callers
  // do with the credential store.
  try {
    return future.get();
  } catch (const std::exception& error) {
    return fail(AppError::invoice(event, error.what()));
  }
}

// Drops separators and any other character that is not an ASCII digit: "12-34 5" becomes "12345".
std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

// The challenge must name the company of the profile it is verified for.
Status challenge_nip_check(Database& database, std::string_view owner, std::string_view profile_id,
                           std::string_view challenge) {
  // The challenge is read first, so a malformed one fails before the database is locked.
  const AuthTokenRequestValues values = TRY(ksef_auth_request_read(challenge));
  std::optional<std::string> nip;
  {
    auto locked = TRY(db_lock_connection(database, "invoice.ksef.certificate.verify.lock"));
    nip = TRY(db_result(db_seller_profile_nip(locked.connection, owner, profile_id),
                        "invoice.ksef.certificate.verify.profile"));
  }
  if (!nip) return fail(invoice_ksef_invalid_error("seller profile does not exist"));
  // Only the profile's side is reduced to digits; the challenge has to carry the bare digits to
  // match.
  if (digits_of(*nip) != values.nip)
    return fail(invoice_ksef_invalid_error("KSeF challenge names another NIP than the seller profile"));
  return {};
}

}  // namespace

std::string imported_ksef_certificate_json(const ImportedKsefCertificate& certificate) {
  json::ReplyWriter out;
  out.begin_object();
  out.key("serialNumber");
  out.string(certificate.serial_number);
  out.key("validFrom");
  out.string(certificate.valid_from);
  out.key("validTo");
  out.string(certificate.valid_to);
  out.key("subject");
  out.string(certificate.subject);
  out.end_object();
  return out.take();
}

Result<ImportedKsefCertificate> ksef_certificate_import_task(std::string password, const std::string& owner,
                                                             const std::string& connection_id, CredentialStore& store,
                                                             WallTime now) {
  struct Wipe {
    std::string& text;
    ~Wipe() { wipe_text(text); }
  } wipe_password{password};

  // The outer result is a dialog that failed, the inner optional a user who cancelled. Both end
  // the import with an error, and nothing has been stored yet.
  auto certificate_path = choose_file(kCertificateDialog);
  if (!certificate_path) return fail(AppError::invoice("invoice.ksef.certificate.dialog", certificate_path.error()));
  if (!*certificate_path) return fail(invoice_ksef_invalid_error("KSeF certificate selection was cancelled"));
  auto key_path = choose_file(kKeyDialog);
  if (!key_path) return fail(AppError::invoice("invoice.ksef.certificate.dialog", key_path.error()));
  if (!*key_path) return fail(invoice_ksef_invalid_error("KSeF private key selection was cancelled"));

  LocalCertificateSecret secret(std::move(**certificate_path), std::move(**key_path), password);
  // Loading comes before storing, so files that do not load with this password leave an earlier
  // entry for the connection untouched.
  auto loaded = load_local_certificate(secret, now);
  if (!loaded) return fail(std::move(loaded).error());
  // The fields for the reply are copied out first, since the next line gives up the loaded
  // certificate.
  ImportedKsefCertificate imported{loaded->serial_hex, loaded->valid_from, loaded->valid_to, loaded->subject};
  drop_local_signing_certificate(std::move(*loaded));
  auto stored = ksef_certificate_secret_write(store, owner, connection_id, secret);
  // The secret is dropped before the store result is tested, so both outcomes pass through here.
  drop_local_certificate_secret(std::move(secret));
  if (!stored) return fail(std::move(stored).error());
  return imported;
}

Result<ImportedKsefCertificate> ksef_import_certificate(Database& database, const KsefCertificateServices& services,
                                                        std::string_view id, std::string password) {
  // Covers this function's own copy, including the early returns when the id or the owner is
  // refused.
  struct Wipe {
    std::string& text;
    ~Wipe() { wipe_text(text); }
  } wipe_password{password};
  const std::string connection_id = TRY(ksef_identifier_check(id));
  const std::string owner = TRY(certificate_owner(database));
  CredentialStore& store = services.store;
  // Taken before the dialogs open, so validity is judged at the time the command started, not when
  // the files were picked.
  const WallTime now = services.now();
  return run_blocking<ImportedKsefCertificate>(services.runtime, "invoice.ksef.certificate.task",
                                               [copy = password, owner, connection_id, &store, now]() mutable {
                                                 auto imported = ksef_certificate_import_task(
                                                     copy, owner, connection_id, store, now);
                                                 // The task received its own copy by value and wipes
                                                 // that one; this wipes the copy captured by the
                                                 // lambda, which has to be mutable for it.
                                                 wipe_text(copy);
                                                 return imported;
                                               });
}

Result<std::string> ksef_certificate_sign_task(const std::string& owner, const std::string& connection_id,
                                               const std::string& challenge, CredentialStore& store, WallTime now) {
  auto secret = TRY(ksef_certificate_secret_read(store, owner, connection_id));
  auto loaded = load_local_certificate(secret, now);
  // Once the load has been tried the secret has no further use, so it is dropped before the result
  // is tested.
  drop_local_certificate_secret(std::move(secret));
  if (!loaded) return fail(std::move(loaded).error());
  // The same `now` served the load above, so the certificate check and the signature use one
  // instant.
  auto signed_document = xades_sign_auth_token_request(challenge, *loaded, now);
  drop_local_signing_certificate(std::move(*loaded));
  return signed_document;
}

Result<nlohmann::json> ksef_verify_certificate_connection(const AccountServer& server,
                                                          const KsefCertificateServices& services, std::string_view id,
                                                          std::string_view local_profile_id) {
  const std::string connection_id = TRY(ksef_identifier_check(id));
  const nlohmann::json challenge_reply =
      TRY(ksef_server_request(server, "POST", connection_path(connection_id, "challenge"), nlohmann::json::object()));
  const auto member = challenge_reply.is_object() ? challenge_reply.find("authTokenRequestXml") : challenge_reply.end();
  // The order of the tests matters: `member` may be dereferenced only once it is known not to be
  // the end iterator.
  if (!challenge_reply.is_object() || member == challenge_reply.end() || !member->is_string())
    return fail(invoice_ksef_invalid_error("server did not return a KSeF certificate challenge"));
  const std::string challenge = member->get<std::string>();

  const std::string owner = TRY(certificate_owner(server.database));
  // Runs before the signing task, so a challenge for another company never reaches the stored
  // secret.
  TRY(challenge_nip_check(server.database, owner, local_profile_id, challenge));
  CredentialStore& store = services.store;
  const WallTime now = services.now();
  // A failure up to and including this step returns without touching the profile's status; only
  // the outcome of the verify request below is recorded.
  const std::string signed_document = TRY(run_blocking<std::string>(
      services.runtime, "invoice.ksef.sign.task", [owner, connection_id, challenge, &store, now] {
        return ksef_certificate_sign_task(owner, connection_id, challenge, store, now);
      }));

  // Not wrapped in TRY, because a failed request must first be written to the profile as "ERROR".
  auto outcome = ksef_server_request(server, "POST", connection_path(connection_id, "verify"),
                                     nlohmann::json{{"signedXml", signed_document}});
  // Holds unless the reply says otherwise: a reply of {} stores "VERIFIED", {"status":"PENDING"}
  // stores "PENDING", and a status that is not a string is ignored.
  std::string status = "VERIFIED";
  if (!outcome) {
    status = "ERROR";
  } else if (outcome->is_object()) {
    if (auto found = outcome->find("status"); found != outcome->end() && found->is_string())
      status = found->get<std::string>();
  }

  // The owner is resolved again after the requests and the signing, so the write goes to the
  // account signed in at this point. If nobody is, the call fails here and the status is not
  // written.
  const std::string owner_now = TRY(certificate_owner(server.database));
  {
    auto locked = TRY(db_lock_connection(server.database, "invoice.ksef.certificate.verify.lock"));
    // The time is read anew, so the profile shows when the outcome was recorded, not when signing
    // began. If this write fails, its error is returned in place of the server's outcome.
    TRY(db_result(db_seller_profile_set_ksef_status(locked.connection, owner_now, local_profile_id, connection_id,
                                                    status, format_rfc3339_utc(services.now())),
                  "invoice.ksef.certificate.verify.profile"));
  }
  return outcome;
}

void register_ksef_certificate_commands(Router& router) {
  router.task("import_ksef_certificate", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.text("id"));
    auto password = ARG(args.text("password"));
    Database* database = OK_OR_REPLY(database_of(context, "invoice.ksef.certificate.task"));
    // The services hold references to the store and the context, so they must not outlive the
    // command; the wait in run_blocking keeps the work within that time.
    const KsefCertificateServices services{ksef_credential_store(context.data_dir), context.runtime,
                                           [&context] { return context.clock().now_utc(); }};
    auto imported = OK_OR_REPLY(ksef_import_certificate(*database, services, id, std::move(password)));
    return CommandReply::success(imported_ksef_certificate_json(imported));
  });
  router.task("verify_ksef_certificate_connection", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.text("id"));
    auto local_profile_id = ARG(args.text("localProfileId"));
    Database* database = OK_OR_REPLY(database_of(context, "invoice.ksef.server", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const KsefCertificateServices services{ksef_credential_store(context.data_dir), context.runtime,
                                           [&context] { return context.clock().now_utc(); }};
    // A failed verification becomes the error reply here, after the profile has been updated.
    auto reply = OK_OR_REPLY(ksef_verify_certificate_connection(server, services, id, local_profile_id));
    return json_reply(reply);
  });
}

}  // namespace kx::ksef
