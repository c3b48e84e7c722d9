// domain/integration_state/erli_order_sync.cpp
//
// See erli_order_sync.h.

#include "domain/integration_state/erli_order_sync.h"

#include <utility>

#include "db/row.h"
#include "db/statement.h"

namespace kx::integration_state {
namespace {

// Both loads share this query path: `sql` must take the owner as ?1 and the login as ?2 and put
// the wanted text in column 0. Only the first row is read.
SqlResult<std::optional<std::string>> optional_text(sqlite3* connection, std::string_view sql, std::string_view owner,
                                                    std::string_view login) {
  auto statement = TRY(Statement::prepare(connection, sql));
  TRY_STATUS(statement.bind_all(owner, login));
  if (!TRY(statement.step())) return std::optional<std::string>();
  // A NULL column gives an empty optional just as a missing row does, so a caller cannot tell the
  // two apart.
  return row_get_opt_string(statement.row(), 0);
}

}  // namespace

SqlResult<std::optional<std::string>> erli_order_cursor_load(sqlite3* connection, std::string_view owner,
                                                             std::string_view login) {
  return optional_text(connection,
                       "SELECT last_event_id FROM integrations WHERE owner=?1 AND platform='erli' AND login=?2", owner,
                       login);
}

SqlStatus erli_order_cursor_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                 std::string_view cursor) {
  // A plain UPDATE never creates the account's row, and the number of changed rows is dropped, so
  // saving for an unknown login looks the same as a real save.
  auto changed =
      db_execute(connection, "UPDATE integrations SET last_event_id=?3 WHERE owner=?1 AND platform='erli' AND login=?2",
                 owner, login, cursor);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<std::optional<std::string>> erli_stored_through_load(sqlite3* connection, std::string_view owner,
                                                               std::string_view login) {
  return optional_text(connection, "SELECT stored_through FROM erli_order_sync_marks WHERE owner = ?1 AND login = ?2",
                       owner, login);
}

SqlStatus erli_stored_through_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                   std::string_view at) {
  // The conflict clause relies on (owner, login) being unique in the table. The new time replaces
  // the old one without a comparison: saving 10:00 after 12:00 leaves 10:00, so the caller must
  // keep the times moving forward.
  auto changed = db_execute(connection,
                            "INSERT INTO erli_order_sync_marks (owner, login, stored_through) VALUES (?1, ?2, ?3) "
                            "ON CONFLICT(owner, login) DO UPDATE SET stored_through = excluded.stored_through",
                            owner, login, at);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlStatus erli_stored_through_remove(sqlite3* connection, std::string_view owner, std::string_view login) {
  // Deleting a mark that does not exist also succeeds. Afterwards erli_stored_through_load returns
  // none, as before the first save.
  auto changed =
      db_execute(connection, "DELETE FROM erli_order_sync_marks WHERE owner = ?1 AND login = ?2", owner, login);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

}  // namespace kx::integration_state
