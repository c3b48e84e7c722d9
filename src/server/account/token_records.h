// server/account/token_records.h
//
// The entries of the signed integration-token bundle, read from the
// bundle's payload bytes after its signature has been checked: one access
// token per connected integration, and one error per integration for which
// the bundle carries no usable token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::account {

// Every field may be missing; the consumer decides what an entry without a
// token or an id means. `token` is a secret: stored protected, never logged.
struct TokenEntry {
  std::optional<std::string> token;
  std::optional<std::uint64_t> integration_id;
  std::optional<std::string> expires_at;  // kept as the server's text
  bool operator==(const TokenEntry&) const = default;
};
constexpr auto json_record(std::type_identity<TokenEntry>) {
  using namespace kx::json;
  using R = TokenEntry;
  return record<R>("TokenEntry", field("token", &R::token), field("integrationId", &R::integration_id),
                   field("expiresAt", &R::expires_at));
}

struct IntegrationTokenError {
  std::string marketplace;
  std::optional<std::string> account_name;
  std::optional<std::uint64_t> integration_id;
  std::string status;
  std::optional<std::string> action;  // e.g. "RECONNECT_REQUIRED"
  std::optional<std::string> message;
  bool operator==(const IntegrationTokenError&) const = default;
};
constexpr auto json_record(std::type_identity<IntegrationTokenError>) {
  using namespace kx::json;
  using R = IntegrationTokenError;
  return record<R>("IntegrationTokenError", field("marketplace", &R::marketplace),
                   field("accountName", &R::account_name), field("integrationId", &R::integration_id),
                   field("status", &R::status), field("action", &R::action), field("message", &R::message));
}

}  // namespace kx::account

KX_JSON_EXTERN_READERS(std::vector<kx::account::TokenEntry>);
KX_JSON_EXTERN_READERS(std::vector<kx::account::IntegrationTokenError>);
