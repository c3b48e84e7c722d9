#include "server/account/token_bundle.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "platform/secret_protect.h"
#include "server/account/account_purges.h"
#include "server/account/bundle_key_config.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/json/datetime.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kx {
namespace {

std::mutex& verifier_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<BundleVerifier>& verifier_override() {
  static std::optional<BundleVerifier> verifier;
  return verifier;
}

std::mutex& fetch_error_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::string>& fetch_error() {
  static std::optional<std::string> error;
  return error;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bundle key: an RSA public key as PEM SubjectPublicKeyInfo.
std::expected<PublicKey, std::string> read_rsa_public_key(std::string_view pem) {
  auto key = public_key_from_pem(pem);
  if (!key) return std::unexpected(std::move(key.error().text));
  if (key->algorithm() != KeyAlgorithm::rsa) return std::unexpected(std::string("not an RSA key"));
  return std::move(*key);
}

// RS256: any failure to check counts as a signature that does not verify.
bool rs256_verifies(const PublicKey& key, std::string_view signed_part, const std::vector<std::uint8_t>& signature) {
  return verify_sha256(key, signed_part, signature).value_or(false);
}

std::string mismatch(std::string_view what, std::string_view found, std::string_view expected) {
  return std::string(what) + ": " + std::string(found) + " (oczekiwano " + std::string(expected) + ")";
}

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
  if (object.contains(first)) return string_member(object, first);
  return string_member(object, second);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::int64_t unix_seconds(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::string integration_bundle_audience() { return kx_bundle_config::kAudience; }
std::string integration_bundle_issuer() { return kx_bundle_config::kIssuer; }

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

std::expected<account::Claims, std::string> verify_integration_bundle(std::string_view token,
                                                                      const BundleVerifier& verifier,
                                                                      std::string_view owner, std::string_view nonce,
                                                                      WallTime now) {
  using R = std::expected<account::Claims, std::string>;
  if (verifier.public_key_pem.empty() || verifier.public_key_pem.find("PLACEHOLDER") != std::string::npos)
    return R(std::unexpect,
             "Brak publicznego klucza integracji: zastąp plik integration_tokens_public.pem kluczem serwera "
             "i zbuduj program ponownie.");

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return R(std::unexpect, "nagłówek JWT: the token does not have three parts");
  auto header_bytes = base64_decode(parts[0], Base64::url_unpadded);
  if (!header_bytes) return R(std::unexpect, "nagłówek JWT: the header is not Base64url");
  auto header = nlohmann::json::parse(as_text(*header_bytes), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return R(std::unexpect, "nagłówek JWT: the header is not a JSON object");
  auto alg = string_member(header, "alg");
  if (!alg) return R(std::unexpect, "nagłówek JWT: the header has no algorithm");
  if (*alg != "RS256") return R(std::unexpect, "zły alg: " + *alg + " (oczekiwano RS256)");
  auto kid = string_member(header, "kid");
  if (kid != kBundleKeyId)
    return R(std::unexpect, mismatch("zły kid", kid ? "Some(" + nlohmann::json(*kid).dump() + ")" : "None", kBundleKeyId));

  auto key = read_rsa_public_key(verifier.public_key_pem);
  if (!key) return R(std::unexpect, "zły klucz publiczny PEM: " + key.error());

  auto signature = base64_decode(parts[2], Base64::url_unpadded);
  std::string_view signed_part = token.substr(0, parts[0].size() + 1 + parts[1].size());
  if (!signature || !rs256_verifies(*key, signed_part, *signature))
    return R(std::unexpect, "podpis/exp: InvalidSignature");
  auto payload = base64_decode(parts[1], Base64::url_unpadded);
  if (!payload) return R(std::unexpect, "podpis/exp: the payload is not Base64url");
  auto claims = json::from_bytes<account::Claims>(as_text(*payload));
  if (!claims) return R(std::unexpect, "podpis/exp: " + claims.error());
  if (claims->exp < static_cast<double>(unix_seconds(now) - 60)) return R(std::unexpect, "podpis/exp: ExpiredSignature");

  if (claims->type != "integration_tokens") return R(std::unexpect, mismatch("zły type", claims->type, "integration_tokens"));
  if (claims->schema_version != 1)
    return R(std::unexpect, mismatch("zła schemaVersion", std::to_string(claims->schema_version), "1"));
  if (claims->aud != verifier.audience) return R(std::unexpect, mismatch("zły aud", claims->aud, verifier.audience));
  if (claims->iss != verifier.issuer) return R(std::unexpect, mismatch("zły iss", claims->iss, verifier.issuer));
  if (claims->sub != owner) return R(std::unexpect, mismatch("zły sub", claims->sub, owner));
  if (claims->nonce != nonce) return R(std::unexpect, "nonce nie zgadza się z wysłanym (możliwy replay)");
  return std::move(*claims);
}

std::optional<std::string> last_token_fetch_error() {
  std::lock_guard lock(fetch_error_mutex());
  return fetch_error();
}
void set_last_token_fetch_error(std::optional<std::string> error) {
  std::lock_guard lock(fetch_error_mutex());
  fetch_error() = std::move(error);
}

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
  (void)db_execute(locked.connection,
                   "INSERT INTO integrations (integration_id, owner, platform, login, access_token, refresh_token, "
                   "expires_at, status, error_action, error_message) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7, ?8, ?9) "
                   "ON CONFLICT(integration_id) DO UPDATE SET owner = excluded.owner, platform = excluded.platform, "
                   "login = excluded.login, "
                   "access_token = CASE WHEN excluded.access_token <> '' THEN excluded.access_token ELSE integrations.access_token END, "
                   "expires_at = CASE WHEN excluded.access_token <> '' THEN excluded.expires_at ELSE integrations.expires_at END, "
                   "status = CASE WHEN excluded.status IS NOT NULL THEN excluded.status WHEN excluded.access_token <> '' THEN NULL ELSE integrations.status END, "
                   "error_action = CASE WHEN excluded.status IS NOT NULL THEN excluded.error_action WHEN excluded.access_token <> '' THEN NULL ELSE integrations.error_action END, "
                   "error_message = CASE WHEN excluded.status IS NOT NULL THEN excluded.error_message WHEN excluded.access_token <> '' THEN NULL ELSE integrations.error_message END",
                   integration_id, owner, platform, login, sealed, expires_at, status, action, message);
}

std::expected<void, std::string> account_hydrate_integration_tokens(const AccountServer& server, Clock& clock) {
  Database& database = server.database;
  auto owner = TRY(account_current_user_id(database));
  auto client = TRY(account_http_client());
  auto list = TRY(account_authed_request(client, server, "GET", "/api/integrations", std::nullopt));
  // Only a real list reconciles: an empty object (an empty or unreadable
  // body) would otherwise delete every integration of the owner.
  if (!list.is_array()) return std::unexpected(std::string(kServerGeneric));

  struct TokenValue {
    std::string token;
    std::int64_t expires_at = 0;
  };
  std::map<std::string, TokenValue> tokens;
  std::map<std::string, account::IntegrationTokenError> errors;
  WallTime now = clock.now_utc();

  auto nonce = random_url_token();
  if (!nonce) {
    std::cerr << "[hydrate] /api/integrations/tokens nieudane (token NIE odświeżony): " << nonce.error() << "\n";
  } else {
    auto bundle = account_authed_request(client, server, "GET", "/api/integrations/tokens?nonce=" + *nonce, std::nullopt);
    if (!bundle) {
      std::cerr << "[hydrate] /api/integrations/tokens nieudane (token NIE odświeżony): " << bundle.error() << "\n";
      if (bundle.error() == kServerUnauthorized || bundle.error() == kServerUnavailable)
        set_last_token_fetch_error(bundle.error());
    } else {
      set_last_token_fetch_error(std::nullopt);
      auto payload = bundle->is_object() ? string_member(*bundle, "signedPayload") : std::nullopt;
      if (!payload || payload->empty()) {
        std::cerr << "[hydrate] brak signedPayload w odpowiedzi tokenów\n";
      } else if (auto claims = verify_integration_bundle(*payload, integration_bundle_verifier(), owner, *nonce, now);
                 !claims) {
        std::cerr << "[hydrate] weryfikacja podpisu tokenów NIEUDANA (odrzucono paczkę): " << claims.error() << "\n";
      } else {
        for (const auto& entry : claims->tokens) {
          if (!entry.integration_id) continue;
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
    std::string login = login_from_external ? external : account_name;

    TokenValue token;
    if (auto found = tokens.find(id); found != tokens.end()) token = found->second;

    std::optional<BundleErrorRecord> error;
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
      auto locked = database.lock();
      if (!locked.poisoned())
        (void)db_execute(locked.connection,
                         "UPDATE integrations SET display_name=?3 WHERE owner=?1 AND integration_id=?2 AND "
                         "(display_name IS NULL OR display_name='' OR display_name=?4)",
                         owner, id, account_name, login);
    }
    kept_ids.push_back(id);
    kept_accounts.emplace_back(platform, login);
  }

  for (const auto& [id, error] : errors) {
    if (std::find(kept_ids.begin(), kept_ids.end(), id) != kept_ids.end()) continue;
    std::string platform = utf8_to_lower(error.marketplace);
    std::string login = error.account_name && !utf8_trim(*error.account_name).empty() ? *error.account_name
                                                                                        : std::string("InPost Merchant");
    integration_upsert_from_bundle(database, owner, id, platform, login, "", 0,
                                   BundleErrorRecord{error.status, error.action, error.message});
    kept_ids.push_back(id);
    kept_accounts.emplace_back(platform, login);
  }

  auto locked = database.lock();
  if (locked.poisoned()) return {};
  sqlite3* connection = locked.connection;
  struct Stored {
    std::string id, platform, login;
  };
  std::vector<Stored> stored;
  if (auto statement = Statement::prepare(connection, "SELECT integration_id, platform, login FROM integrations WHERE owner = ?1");
      statement && statement->bind_all(owner)) {
    while (true) {
      auto has_row = statement->step();
      if (!has_row || !*has_row) break;
      auto id = row_get_string(statement->row(), 0);
      auto platform = row_get_opt_string(statement->row(), 1);
      auto login = row_get_string(statement->row(), 2);
      if (id && platform && login) stored.push_back({*id, platform->value_or(""), *login});
    }
  }
  for (const auto& row : stored) {
    if (!is_marketplace_platform(row.platform)) continue;
    if (std::find(kept_ids.begin(), kept_ids.end(), row.id) != kept_ids.end()) continue;
    if (std::find(kept_accounts.begin(), kept_accounts.end(), std::pair{row.platform, row.login}) != kept_accounts.end())
      continue;
    (void)account_purge_marketplace_data(connection, owner, row.platform, row.login);
  }
  if (kept_ids.empty()) {
    (void)db_execute(connection, "DELETE FROM integrations WHERE owner = ?1", owner);
  } else {
    std::string sql = "DELETE FROM integrations WHERE owner = ? AND integration_id NOT IN (";
    for (std::size_t i = 0; i < kept_ids.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto statement = Statement::prepare(connection, sql);
    if (statement && statement->bind_text(1, owner)) {
      bool bound = true;
      for (std::size_t i = 0; i < kept_ids.size() && bound; ++i)
        bound = statement->bind_text(static_cast<int>(i + 2), kept_ids[i]).has_value();
      if (bound) (void)statement->execute();
    }
  }
  return {};
}

}  // namespace kx
