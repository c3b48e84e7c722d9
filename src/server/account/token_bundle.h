// server/account/token_bundle.h
//
// The signed bundle of integration tokens and the hydrate that mirrors the
// account server's integrations into the local table `integrations`.
//
// The bundle is a compact JWS (RS256, key id "integration-v1") whose payload
// is `Claims`. The verification key, the audience and the issuer are build
// settings shared with the server; only a build with KARTONIX_TEST_KEYS
// accepts a key handed in at run time (tests and the demo sign bundles with
// a key they generate).
//
// Tokens are stored sealed (protect_stored_secret); a token that cannot be
// sealed is never stored in the clear: the row keeps its previous token.
#pragma once

#include "support/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/account/account_request.h"
#include "server/account/token_records.h"
#include "support/time.h"

namespace kx {

namespace account {

// The payload of the bundle. Every key here is required except
// "integrationErrors"; a key given twice or of another type makes the
// payload unreadable.
struct Claims {
  std::string sub;
  std::string aud;
  std::string iss;
  std::string type;
  std::uint32_t schema_version = 0;
  std::string nonce;
  std::vector<TokenEntry> tokens;
  std::optional<std::vector<IntegrationTokenError>> integration_errors;
  double exp = 0;
};
constexpr auto json_record(std::type_identity<Claims>) {
  using namespace kx::json;
  using R = Claims;
  return record<R>("Claims", field("sub", &R::sub), field("aud", &R::aud), field("iss", &R::iss),
                   field("type", &R::type), field("schemaVersion", &R::schema_version), field("nonce", &R::nonce),
                   field("tokens", &R::tokens), field("integrationErrors", &R::integration_errors),
                   field("exp", &R::exp));
}

}  // namespace account

inline constexpr std::string_view kBundleKeyId = "integration-v1";

// What a bundle is checked against.
struct BundleVerifier {
  std::string public_key_pem;
  std::string audience;
  std::string issuer;
};
// The verifier of this build: the compiled-in production key, unless a test
// or demo build has been handed another one.
BundleVerifier integration_bundle_verifier();
// Test and demo builds only (KARTONIX_TEST_KEYS): replaces the key, the
// audience and the issuer for the process. Returns false in a release build,
// which keeps its production values.
bool set_integration_bundle_verifier_for_tests(BundleVerifier verifier);
// Start-up: takes the key file of AppSettings::integration_public_key_file
// (demo and test builds only). A release build ignores it, and an unreadable
// file keeps the compiled-in key; both are logged as WARN.
void apply_integration_key_setting(const AppSettings& settings);
// The audience and issuer names this build expects.
std::string integration_bundle_audience();
std::string integration_bundle_issuer();

// Checks a compact JWS in the fixed order; the claims or the message of the
// first check that failed (kind Failed).
[[nodiscard]] StepResult<account::Claims> verify_integration_bundle(std::string_view token,
                                                                    const BundleVerifier& verifier,
                                                                    std::string_view owner, std::string_view nonce,
                                                                    WallTime now);

// The failure of the last bundle fetch that failed for a reason worth
// telling (Unauthorized or Unavailable); none after a fetch that succeeded.
std::optional<StepError> last_token_fetch_error();
void set_last_token_fetch_error(std::optional<StepError> error);

// Mirrors the server's integration list and the bundle's tokens into
// `integrations`, and removes accounts the server no longer lists with their
// local data. Fails only when the owner is unknown or the list cannot be had
// (also when its reply is not a JSON array: nothing is written then).
[[nodiscard]] StepStatus account_hydrate_integration_tokens(const AccountServer& server, Clock& clock);

struct BundleErrorRecord {
  std::string status;
  std::optional<std::string> action;
  std::optional<std::string> message;
};
void integration_upsert_from_bundle(Database& database, std::string_view owner, std::string_view integration_id,
                                    std::string_view platform, std::string_view login, std::string_view token,
                                    std::int64_t expires_at, const std::optional<BundleErrorRecord>& error);

}  // namespace kx
