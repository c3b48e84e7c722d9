/*
 * Checks the signed token bundle and mirrors the account server's integration list into local
 * rows. A hydrate fetches the list, then asks for a bundle with a fresh nonce, verifies it, and
 * joins its tokens and errors to the list by integration id in text form. A missing or refused
 * bundle does not stop the mirror: the rows are then written with no new token. Removal comes
 * last, because it depends on the ids and accounts gathered while writing. The verifier override
 * and the last fetch error are process-wide, each behind its own mutex.
 */
#include "server/account/token_bundle.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_tokens.h"
#include "platform/secret_protect.h"
#include "server/account/account_purges.h"
#include "server/account/bundle_key_config.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/json/datetime.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/text_limits.h"
#include "support/unicode.h"

namespace kx {

using integration_state::integration_adopt_server_name;
using integration_state::integration_keys;
using integration_state::integration_remove_except;
using integration_state::integration_upsert;
using integration_state::IntegrationKey;
using integration_state::IntegrationUpsert;

namespace {

// Guards verifier_override(); whoever reads or replaces the override holds it.
std::mutex& verifier_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Empty means the compiled-in key, audience and issuer apply. A set value replaces all three
// together, so a key is not combined with another verifier's names.
std::optional<BundleVerifier>& verifier_override() {
  static std::optional<BundleVerifier> verifier;
  return verifier;
}

// Separate from the verifier's mutex, so recording a fetch error does not wait for a verifier
// being copied.
std::mutex& fetch_error_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<StepError>& fetch_error() {
  static std::optional<StepError> error;
  return error;
}

// A view without a copy: it is valid only while the vector lives and is not resized, so callers
// keep the decoded bytes in a named local while parsing.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bundle key: an RSA public key as PEM SubjectPublicKeyInfo.
StepResult<PublicKey> read_rsa_public_key(std::string_view pem) {
  auto key = TRY(public_key_from_pem(pem));
  if (key.algorithm() != KeyAlgorithm::rsa) return step_fail(std::string("not an RSA key"));
  return key;
}

// RS256: any failure to check counts as a signature that does not verify.
bool rs256_verifies(const PublicKey& key, std::string_view signed_part, const std::vector<std::uint8_t>& signature) {
  return verify_sha256(key, signed_part, signature).value_or(false);
}

std::string mismatch(std::string_view what, std::string_view found, std::string_view expected) {
  return std::string(what) + ": " + std::string(found) + " (oczekiwano " + std::string(expected) + ")";
}

// Brings a JSON id to the text form used as map key and row id: the number 42 and the string "42"
// both give 42, which matches std::to_string on the bundle's ids. The quotes are stripped from the
// dumped text, so a string with nothing but quotes gives an empty id. The replace handler keeps
// invalid UTF-8 from throwing.
std::string json_id_text(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::size_t start = text.find_first_not_of('"');
  if (start == std::string::npos) return "";
  std::size_t end = text.find_last_not_of('"');
  return text.substr(start, end - start + 1);
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The first of two keys that is present decides; a present non-string
// counts as absent.
std::optional<std::string> first_present(const nlohmann::json& object, const char* first, const char* second) {
  // Presence decides, not type: with "action" null and "errorAction" set, the result is empty and
  // the second key is not consulted.
  if (object.contains(first)) return string_member(object, first);
  return string_member(object, second);
}

std::int64_t unix_seconds(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::string integration_bundle_audience() { return kx_bundle_config::kAudience; }
std::string integration_bundle_issuer() { return kx_bundle_config::kIssuer; }

// Returns a copy, so the mutex is released before the slower signature check and a later override
// cannot change a check already running.
BundleVerifier integration_bundle_verifier() {
  {
    std::lock_guard lock(verifier_mutex());
    if (verifier_override()) return *verifier_override();
  }
  return BundleVerifier{kx_bundle_config::kPublicKeyPem, kx_bundle_config::kAudience, kx_bundle_config::kIssuer};
}

bool set_integration_bundle_verifier_for_tests(BundleVerifier verifier) {
#ifdef KX_TEST_KEYS
  std::lock_guard lock(verifier_mutex());
  verifier_override() = std::move(verifier);
  return true;
#else
  (void)verifier;
  return false;
#endif
}

// Replaces only the key: audience and issuer stay the compiled-in ones. Without the setting
// nothing changes. A file that cannot be opened leaves the stream failed without end-of-file,
// which clears the text, so it ends in the same warning as an empty file.
void apply_integration_key_setting(const AppSettings& settings) {
  if (!settings.integration_public_key_file) return;
  const auto& path = *settings.integration_public_key_file;
  std::ifstream file(path, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) pem.clear();
  if (pem.empty()) {
    app_log("WARN", "account.bundle_key", "klucz integracji nieczytelny: path=" + path.string());
    return;
  }
  if (!set_integration_bundle_verifier_for_tests(
          BundleVerifier{std::move(pem), integration_bundle_audience(), integration_bundle_issuer()}))
    app_log("WARN", "account.bundle_key", "klucz integracji z ustawien pominiety w wersji produkcyjnej");
}

// Claims are parsed only after the signature holds; before that only the header is read, to pin
// the algorithm and key id. The owner and nonce must be those of the request that fetched the
// token, as they tie the bundle to one account and one fetch.
StepResult<account::Claims> verify_integration_bundle(std::string_view token, const BundleVerifier& verifier,
                                                      std::string_view owner, std::string_view nonce, WallTime now) {
  // A build without a real key stops here, before the token is looked at, so the message names the
  // key and not the bundle.
  if (verifier.public_key_pem.empty() || verifier.public_key_pem.find("PLACEHOLDER") != std::string::npos)
    return step_fail(
        "Brak publicznego klucza integracji: zastąp plik integration_tokens_public.pem kluczem serwera "
        "i zbuduj program ponownie.");

  std::vector<std::string_view> parts;
  // Splits at every dot and keeps empty parts: "a.b.c" and "a..c" give three, "a.b" gives two and
  // "a.b.c." gives four. The parts are views into the token, which must outlive them.
  for (std::size_t start = 0;;) {
    std::size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return step_fail("nagłówek JWT: the token does not have three parts");
  auto header_bytes = base64_decode(parts[0], Base64::url_unpadded);
  if (!header_bytes) return step_fail("nagłówek JWT: the header is not Base64url");
  auto header = nlohmann::json::parse(as_text(*header_bytes), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return step_fail("nagłówek JWT: the header is not a JSON object");
  auto alg = string_member(header, "alg");
  if (!alg) return step_fail("nagłówek JWT: the header has no algorithm");
  // The algorithm is fixed here and not taken from the token, so a header cannot choose how its
  // own signature is checked.
  if (*alg != "RS256") return step_fail("zły alg: " + *alg + " (oczekiwano RS256)");
  auto kid = string_member(header, "kid");
  // A missing key id compares unequal to the expected one and is reported as None; a key id x is
  // reported as Some("x").
  if (kid != kBundleKeyId)
    return step_fail(mismatch("zły kid", kid ? "Some(" + nlohmann::json(*kid).dump() + ")" : "None", kBundleKeyId));

  auto key = read_rsa_public_key(verifier.public_key_pem);
  if (!key) return step_fail("zły klucz publiczny PEM: " + key.error().text);

  auto signature = base64_decode(parts[2], Base64::url_unpadded);
  // The signature covers the encoded text, not the decoded bytes. For "aaa.bb.c" the length is 3 +
  // 1 + 2 = 6, which gives "aaa.bb". Re-encoding the decoded parts could give other bytes and fail
  // the check.
  std::string_view signed_part = token.substr(0, parts[0].size() + 1 + parts[1].size());
  // A signature that is not Base64url and one that does not match give the same message.
  if (!signature || !rs256_verifies(*key, signed_part, *signature)) return step_fail("podpis/exp: InvalidSignature");
  auto payload = base64_decode(parts[1], Base64::url_unpadded);
  if (!payload) return step_fail("podpis/exp: the payload is not Base64url");
  auto claims = json::from_bytes<account::Claims>(as_text(*payload));
  if (!claims) return step_fail("podpis/exp: " + claims.error());
  // Allows 60 seconds of clock difference: with exp 1000 the bundle passes until now is 1060 and
  // is refused from 1061.
  if (claims->exp < static_cast<double>(unix_seconds(now) - 60)) return step_fail("podpis/exp: ExpiredSignature");

  if (claims->type != "integration_tokens") return step_fail(mismatch("zły type", claims->type, "integration_tokens"));
  if (claims->schema_version != 1)
    return step_fail(mismatch("zła schemaVersion", std::to_string(claims->schema_version), "1"));
  if (claims->aud != verifier.audience) return step_fail(mismatch("zły aud", claims->aud, verifier.audience));
  if (claims->iss != verifier.issuer) return step_fail(mismatch("zły iss", claims->iss, verifier.issuer));
  // A validly signed bundle of another account stops here, so its tokens cannot reach this owner's
  // rows.
  if (claims->sub != owner) return step_fail(mismatch("zły sub", claims->sub, owner));
  if (claims->nonce != nonce) return step_fail("nonce nie zgadza się z wysłanym (możliwy replay)");
  return std::move(*claims);
}

std::optional<StepError> last_token_fetch_error() {
  std::lock_guard lock(fetch_error_mutex());
  return fetch_error();
}
void set_last_token_fetch_error(std::optional<StepError> error) {
  std::lock_guard lock(fetch_error_mutex());
  fetch_error() = std::move(error);
}

// Writes one row and takes the database lock itself, after sealing, so the lock is not held during
// encryption. Without an error, status, action and message are passed on empty; an error with a
// blank status is stored as ERROR. A poisoned database means nothing is written, and the caller is
// not told.
void integration_upsert_from_bundle(Database& database, std::string_view owner, std::string_view integration_id,
                                    std::string_view platform, std::string_view login, std::string_view token,
                                    std::int64_t expires_at, const std::optional<BundleErrorRecord>& error) {
  // A token that cannot be sealed is handed on as empty: the row keeps its
  // previous token rather than a clear one.
  std::string sealed = protect_stored_secret(token).value_or("");
  std::optional<std::string> status, action, message;
  if (error) {
    status = utf8_trim(error->status).empty() ? std::string("ERROR") : error->status;
    action = error->action;
    message = error->message;
  }
  auto locked = database.lock();
  if (locked.poisoned()) return;
  // One row of the mirror: the others are still written, and the next
  // hydrate writes this one again, so a failure is logged and the mirror
  // goes on.
  if (auto written = integration_upsert(
          locked.connection,
          IntegrationUpsert{integration_id, owner, platform, login, sealed, expires_at, status, action, message});
      !written)
    app_log("WARN", "account.hydrate",
            "zapis integracji nieudany id=" + std::string(integration_id) + ": " + written.error().message);
}

// The owner, the client and the list are the only steps that can fail the call. From the nonce on,
// failures are logged or skipped and the result is success, so a caller cannot conclude from
// success that tokens were renewed.
StepStatus account_hydrate_integration_tokens(const AccountServer& server, Clock& clock) {
  Database& database = server.database;
  auto owner = TRY(account_current_user_id(database));
  auto client = TRY(account_http_client());
  auto list = TRY(account_authed_request(client, server, "GET", "/api/integrations", std::nullopt));
  // Only a real list reconciles: an empty object (an empty or unreadable
  // body) would otherwise delete every integration of the owner.
  if (!list.is_array()) return step_fail(account_failure(std::string(kServerGeneric)));

  struct TokenValue {
    std::string token;
    std::int64_t expires_at = 0;
  };
  // Both maps are keyed by the id as text, to meet the ids of the list. If the bundle names an id
  // twice, the later entry wins.
  std::map<std::string, TokenValue> tokens;
  std::map<std::string, account::IntegrationTokenError> errors;
  // Read once, so the expiry check and the default token expiry use the same moment.
  WallTime now = clock.now_utc();

  // The nonce goes out in the query and must come back inside the signed claims, so an earlier
  // bundle does not pass as the answer to this request.
  auto nonce = random_url_token();
  if (!nonce) {
    app_log("WARN", "account.hydrate",
            "/api/integrations/tokens nieudane (token NIE odświeżony): " + nonce.error().text);
  } else {
    auto bundle =
        account_authed_request(client, server, "GET", "/api/integrations/tokens?nonce=" + *nonce, std::nullopt);
    if (!bundle) {
      app_log("WARN", "account.hydrate",
              "/api/integrations/tokens nieudane (token NIE odświeżony): " + bundle.error().text);
      // Other failures are only logged and leave the previously recorded error as it was.
      if (bundle.error().is(StepFailure::Unauthorized) || bundle.error().is(StepFailure::Unavailable))
        set_last_token_fetch_error(bundle.error());
    } else {
      // Cleared as soon as the request itself succeeds; a bundle that is then missing or refused
      // is logged but not recorded here.
      set_last_token_fetch_error(std::nullopt);
      auto payload = bundle->is_object() ? string_member(*bundle, "signedPayload") : std::nullopt;
      if (!payload || payload->empty()) {
        app_log("WARN", "account.hydrate", "brak signedPayload w odpowiedzi tokenów");
      } else if (auto claims = verify_integration_bundle(*payload, integration_bundle_verifier(), owner, *nonce, now);
                 !claims) {
        app_log("WARN", "account.hydrate",
                "weryfikacja podpisu tokenów NIEUDANA (odrzucono paczkę): " + claims.error().text);
      } else {
        for (const auto& entry : claims->tokens) {
          if (!entry.integration_id) continue;
          // A token with no expiry, or one that cannot be read, gets the current second as its
          // expiry, so it is not taken for long-lived.
          std::int64_t expiry = unix_seconds(now);
          if (entry.expires_at) {
            json::DateTime parsed;
            if (json::parse_rfc3339(*entry.expires_at, parsed) == nullptr) expiry = unix_seconds(parsed);
          }
          tokens[std::to_string(*entry.integration_id)] = TokenValue{entry.token.value_or(""), expiry};
        }
        if (claims->integration_errors)
          for (const auto& error : *claims->integration_errors)
            if (error.integration_id) errors[std::to_string(*error.integration_id)] = error;
      }
    }
  }

  // Two records of what stays: ids decide which rows remain, platform and login pairs decide whose
  // data remains. If an account returns as id 12 after id 7 with the same platform and login, row
  // 7 goes but the account's data is not purged.
  std::vector<std::string> kept_ids;
  std::vector<std::pair<std::string, std::string>> kept_accounts;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    std::string id = element.contains("id") ? json_id_text(element["id"]) : "";
    std::string platform = utf8_to_lower(string_member(element, "platform").value_or(""));
    if (id.empty() || platform.empty()) continue;
    std::string account_name = string_member(element, "accountName").value_or("");
    std::string status = string_member(element, "status").value_or("");
    auto action = first_present(element, "action", "errorAction");
    auto message = first_present(element, "message", "errorMessage");
    std::string external = std::string(utf8_trim(string_member(element, "externalAccountId").value_or("")));
    bool login_from_external = !external.empty();
    // The external id is preferred as login and the account name is the fallback. External " 123 "
    // with name "Shop" gives login 123, and Shop is offered below as the shown name.
    std::string login = login_from_external ? external : account_name;

    // A login or name over the register's bound is not stored: the row is
    // left as it stands (none is written, one already kept stays) and the
    // shown name is not taken.
    if (text_over(login, kNameTextBytes)) {
      app_log("WARN", "account.hydrate",
              "integracja pominieta id=" + id + ": login dluzszy niz " + std::to_string(kNameTextBytes) + " bajtow");
      kept_ids.push_back(id);
      continue;
    }
    // Reached with an overlong name only when the login came from the external id; clearing it
    // skips the name step while the row is still written.
    if (text_over(account_name, kNameTextBytes)) account_name.clear();

    // An id without a bundle entry keeps these defaults: an empty token and expiry 0.
    TokenValue token;
    if (auto found = tokens.find(id); found != tokens.end()) token = found->second;

    std::optional<BundleErrorRecord> error;
    // The list's own error wins over one in the bundle for the same id. A status "error" with no
    // action is stored as ERROR with RECONNECT_REQUIRED.
    if (ascii_iequals(status, "ERROR")) {
      app_log("INFO", "account.hydrate",
              "integration_status_error id=" + id + " platform=" + platform + " account=" + account_name);
      error = BundleErrorRecord{"ERROR", action.value_or("RECONNECT_REQUIRED"),
                                message.value_or("Sesja integracji wygasla. Odlacz konto i polacz je ponownie.")};
    } else if (auto found = errors.find(id); found != errors.end()) {
      error = BundleErrorRecord{found->second.status, found->second.action, found->second.message};
    }
    integration_upsert_from_bundle(database, owner, id, platform, login, token.token, token.expires_at, error);

    if (!account_name.empty() && login_from_external) {
      // Runs after the upsert, which writes the row for this id and login. The lock ends with this
      // block, before the next element is handled.
      auto locked = database.lock();
      // Only the shown name: the login still names the account, and the
      // next hydrate tries again, so a failure is logged.
      if (!locked.poisoned())
        if (auto named = integration_adopt_server_name(locked.connection, owner, id, account_name, login); !named)
          app_log("WARN", "account.hydrate", "zapis nazwy integracji nieudany id=" + id + ": " + named.error().message);
    }
    kept_ids.push_back(id);
    kept_accounts.emplace_back(platform, login);
  }

  // Errors for integrations absent from the list still get a row, with no token and expiry 0, and
  // their ids are kept so the removal below spares them. A blank account name is replaced by a
  // fixed label.
  for (const auto& [id, error] : errors) {
    if (std::find(kept_ids.begin(), kept_ids.end(), id) != kept_ids.end()) continue;
    std::string platform = utf8_to_lower(error.marketplace);
    std::string login = error.account_name && !utf8_trim(*error.account_name).empty() ? *error.account_name
                                                                                      : std::string("InPost Merchant");
    if (text_over(login, kNameTextBytes)) {
      app_log("WARN", "account.hydrate",
              "integracja pominieta id=" + id + ": login dluzszy niz " + std::to_string(kNameTextBytes) + " bajtow");
      kept_ids.push_back(id);
      continue;
    }
    integration_upsert_from_bundle(database, owner, id, platform, login, "", 0,
                                   BundleErrorRecord{error.status, error.action, error.message});
    kept_ids.push_back(id);
    kept_accounts.emplace_back(platform, login);
  }

  // Removing the accounts the server no longer lists purges their data: not
  // beside a synchronisation of the owner, which would store into and move
  // the cursor of what goes. The removal waits for the next hydrate then.
  auto purging = database.work_gate().try_enter_purge(owner);
  // The rows written above stand, so postponing only the removal still counts as success. When
  // entry succeeds, the gate is held until the function returns and so covers both the purge and
  // the row removal. It is entered before the database lock.
  if (!purging) {
    app_log("INFO", "account.hydrate", "usuniecie kont odlozone: trwa synchronizacja");
    return {};
  }
  auto locked = database.lock();
  if (locked.poisoned()) return {};
  // The keys are read before any row is removed, because the rows are the source of the platform
  // and login that the purge needs. One lock spans reading, purging and removal.
  sqlite3* connection = locked.connection;
  // Rows that cannot be listed keep their local data; the removal below
  // still reconciles the list.
  auto stored = integration_keys(connection, owner);
  if (!stored) app_log("WARN", "account.hydrate", "odczyt integracji nieudany: " + stored.error().message);
  for (const auto& row : stored ? *stored : std::vector<IntegrationKey>{}) {
    // Rows of other platforms skip the data purge, but the removal below still applies to them.
    if (!is_marketplace_platform(row.platform)) continue;
    if (std::find(kept_ids.begin(), kept_ids.end(), row.integration_id) != kept_ids.end()) continue;
    // The id is gone, but the same account is still kept under another id, so its data stays.
    if (std::find(kept_accounts.begin(), kept_accounts.end(), std::pair{row.platform, row.login}) !=
        kept_accounts.end())
      continue;
    // The account is gone from the server; its data is local only. A purge
    // that failed made (logged and reported) its AppError; the others go on.
    (void)account_purge_marketplace_data(connection, owner, row.platform, row.login);
  }
  // Rows the server no longer lists stay until a hydrate removes them; a
  // failure here shows them one list longer, so it is logged.
  if (auto removed = integration_remove_except(connection, owner, kept_ids); !removed)
    app_log("WARN", "account.hydrate", "usuniecie integracji nieudane: " + removed.error().message);
  return {};
}

}  // namespace kx
