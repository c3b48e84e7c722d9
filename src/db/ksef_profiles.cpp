/*
 * Runs single-statement reads and updates on one seller profile row, matched by owner and id
 * together, so an id under another owner matches nothing. The two writers hand their values to
 * `db_execute`; the reader steps its own statement and copies the text out.
 */
#include "db/ksef_profiles.h"

#include "db/statement.h"

namespace kx {

SqlResult<int> db_seller_profile_set_ksef_connection(sqlite3* connection, std::string_view owner,
                                                     std::string_view profile_id,
                                                     const std::optional<std::string>& connection_id,
                                                     std::string_view environment, std::string_view status,
                                                     std::string_view now) {
  // The values are passed in the order of the parameter numbers, not in the order the SQL mentions
  // them: `owner` is ?1 although it appears last.
  return db_execute(connection,
                    "UPDATE invoice_seller_profiles SET ksef_connection_id=?3,\n"
                    "                ksef_environment=?4, ksef_connection_status=?5, updated_at=?6\n"
                    "             WHERE owner=?1 AND id=?2",
                    owner, profile_id, connection_id, environment, status, now);
}

SqlResult<int> db_seller_profile_set_ksef_status(sqlite3* connection, std::string_view owner,
                                                 std::string_view profile_id, std::string_view connection_id,
                                                 std::string_view status, std::string_view now) {
  // A status for a connection the profile has since replaced changes 0 rows; a NULL
  // `ksef_connection_id` never matches either, as `=` with NULL is not true.
  return db_execute(connection,
                    "UPDATE invoice_seller_profiles SET ksef_connection_status=?3, updated_at=?4 "
                    "WHERE owner=?1 AND id=?2 AND ksef_connection_id=?5",
                    owner, profile_id, status, now, connection_id);
}

SqlResult<std::optional<std::string>> db_seller_profile_nip(sqlite3* connection, std::string_view owner,
                                                            std::string_view profile_id) {
  auto statement = Statement::prepare(connection, "SELECT nip FROM invoice_seller_profiles WHERE owner=?1 AND id=?2");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, profile_id); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  // A missing profile is a successful, empty result, not an error.
  if (!*has_row) return std::optional<std::string>();
  sqlite3_stmt* raw = statement->raw();
  // SQLite owns this text only until the statement steps again or is finalized, hence the copy
  // below.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  // A NULL column has 0 bytes and comes back as a present but empty string, unlike a missing
  // profile.
  return std::optional<std::string>(
      std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, 0))));
}

}  // namespace kx
