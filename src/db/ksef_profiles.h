// db/ksef_profiles.h
//
// The KSeF columns of a seller profile (`invoice_seller_profiles`): the
// connection id, its environment and its status, written when a connection
// is saved or deleted, and the status alone after a certificate check. The
// caller holds the Database lock and passes the held connection; each
// writer answers the number of rows changed.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite_error.h"

namespace kx {

// Sets all three columns and `updated_at` of the owner's profile.
[[nodiscard]] SqlResult<int> db_seller_profile_set_ksef_connection(sqlite3* connection, std::string_view owner,
                                                                   std::string_view profile_id,
                                                                   const std::optional<std::string>& connection_id,
                                                                   std::string_view environment,
                                                                   std::string_view status, std::string_view now);

// Sets the status and `updated_at` of the owner's profile only while it
// still uses `connection_id`.
[[nodiscard]] SqlResult<int> db_seller_profile_set_ksef_status(sqlite3* connection, std::string_view owner,
                                                               std::string_view profile_id,
                                                               std::string_view connection_id, std::string_view status,
                                                               std::string_view now);

// The NIP of the owner's profile as stored, or none when there is no such
// profile.
[[nodiscard]] SqlResult<std::optional<std::string>> db_seller_profile_nip(sqlite3* connection, std::string_view owner,
                                                                          std::string_view profile_id);

}  // namespace kx
