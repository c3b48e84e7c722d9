// domain/integration_state/integration_tokens.h
//
// The token side of the `integrations` rows: the row an account key names
// (login, then display name, then integration id), its sealed access token
// and state, the reconnect state after a platform refused a token, and the
// mirror of the account server's list and token bundle (upsert, the names
// the server gives, removal of rows it no longer lists).
//
// Tokens are handed in and out sealed: sealing and opening them is the
// caller's (platform/secret_protect.h). Every function takes the held
// connection; the caller holds the Database lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"

namespace kx::integration_state {

struct StoredIntegrationToken {
  std::string sealed_token;
  std::int64_t expires_at = 0;
  std::optional<std::string> status;
};

// The row of the owner's `platform` account named by `key`; none when no
// row matches.
[[nodiscard]] SqlResult<std::optional<StoredIntegrationToken>> integration_token_by_key(sqlite3* connection,
                                                                                        std::string_view owner,
                                                                                        std::string_view platform,
                                                                                        std::string_view key);
// The integration id of that row; none when no row matches.
[[nodiscard]] SqlResult<std::optional<std::string>> integration_id_by_key(sqlite3* connection, std::string_view owner,
                                                                          std::string_view platform,
                                                                          std::string_view key);

// Puts the integration into the state ERROR / RECONNECT_REQUIRED with the
// given message.
[[nodiscard]] SqlStatus integration_mark_reconnect_required(sqlite3* connection, std::string_view owner,
                                                            std::string_view integration_id, std::string_view message);

// The logins of the owner's `platform` accounts that are not in ERROR.
[[nodiscard]] SqlResult<std::vector<std::string>> integration_usable_logins(sqlite3* connection, std::string_view owner,
                                                                            std::string_view platform);

// The one of those logins to use where a flow takes a single account: the
// account most recently connected on this device, that is the row added
// last (the highest row id; an account connected again keeps its row).
// None when the owner has no usable account of the platform.
[[nodiscard]] SqlResult<std::optional<std::string>> integration_newest_usable_login(sqlite3* connection,
                                                                                    std::string_view owner,
                                                                                    std::string_view platform);

// One integration as the account server lists it. An empty `sealed_token`
// keeps the row's token and expiry. With a `status` the row takes status,
// action and message as given; without one, a new token clears them and no
// token keeps them.
struct IntegrationUpsert {
  std::string_view integration_id, owner, platform, login;
  std::string_view sealed_token;
  std::int64_t expires_at = 0;
  std::optional<std::string> status, action, message;
};
[[nodiscard]] SqlStatus integration_upsert(sqlite3* connection, const IntegrationUpsert& row);

// The server's account name as the display name, unless the seller's own
// name is there already (a name that is empty, absent or `login` is not).
[[nodiscard]] SqlStatus integration_adopt_server_name(sqlite3* connection, std::string_view owner,
                                                      std::string_view integration_id, std::string_view name,
                                                      std::string_view login);

struct IntegrationKey {
  std::string integration_id, platform, login;  // a NULL platform reads as ""
};
// The owner's rows; a row whose id or login cannot be read is left out.
[[nodiscard]] SqlResult<std::vector<IntegrationKey>> integration_keys(sqlite3* connection, std::string_view owner);

// Removes the owner's rows whose id is not in `kept` (all of them when
// `kept` is empty); the number removed.
[[nodiscard]] SqlResult<int> integration_remove_except(sqlite3* connection, std::string_view owner,
                                                       std::span<const std::string> kept);

}  // namespace kx::integration_state
