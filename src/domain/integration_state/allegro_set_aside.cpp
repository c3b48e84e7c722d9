// domain/integration_state/allegro_set_aside.cpp
//
// See allegro_set_aside.h.

#include "domain/integration_state/allegro_set_aside.h"

#include <utility>

#include "db/row.h"
#include "db/statement.h"

namespace kx::integration_state {

// Keeps one row per owner, login and form id: the save inserts or refreshes it, the load lists an
// account's rows, and the removes delete one form or the account's whole list. The save and the
// removes each run a single statement and report only whether it failed. The load gives up as a
// whole if one row does not read.
SqlStatus allegro_set_aside_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                 std::string_view form_id, std::string_view message, std::string_view at) {
  // ?5 fills both times on insert, but a conflict leaves set_aside_at out: a form saved at 10:00
  // and again at 12:00 keeps 10:00 there and gets tried_at 12:00. SQLite accepts this conflict
  // target only if a unique index or primary key covers exactly these three columns.
  auto changed = db_execute(connection,
                            "INSERT INTO allegro_set_aside_forms (owner, login, form_id, message, set_aside_at, "
                            "tried_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(owner, login, form_id) DO UPDATE "
                            "SET message = excluded.message, tried_at = excluded.tried_at",
                            owner, login, form_id, message, at);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<std::vector<AllegroSetAsideForm>> allegro_set_aside_load(sqlite3* connection, std::string_view owner,
                                                                   std::string_view login) {
  // The times are compared as text, so oldest first holds only while they share one format and
  // offset; form_id settles equal times.
  auto statement = TRY(Statement::prepare(connection,
                                          "SELECT form_id, message, set_aside_at, tried_at FROM "
                                          "allegro_set_aside_forms WHERE owner = ?1 AND login = ?2 "
                                          "ORDER BY set_aside_at, form_id"));
  TRY_STATUS(statement.bind_all(owner, login));
  std::vector<AllegroSetAsideForm> forms;
  while (TRY(statement.step())) {
    const Row row = statement.row();
    AllegroSetAsideForm form;
    form.form_id = TRY(row_get_string(row, 0));
    form.message = TRY(row_get_string(row, 1));
    form.set_aside_at = TRY(row_get_string(row, 2));
    form.tried_at = TRY(row_get_string(row, 3));
    forms.push_back(std::move(form));
  }
  return forms;
}

SqlStatus allegro_set_aside_remove(sqlite3* connection, std::string_view owner, std::string_view login,
                                   std::string_view form_id) {
  auto changed =
      db_execute(connection, "DELETE FROM allegro_set_aside_forms WHERE owner = ?1 AND login = ?2 AND form_id = ?3",
                 owner, login, form_id);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlStatus allegro_set_aside_remove_account(sqlite3* connection, std::string_view owner, std::string_view login) {
  auto changed =
      db_execute(connection, "DELETE FROM allegro_set_aside_forms WHERE owner = ?1 AND login = ?2", owner, login);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

}  // namespace kx::integration_state
