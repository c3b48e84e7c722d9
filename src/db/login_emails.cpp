/*
 * Reads, counts and trims remembered sign-in addresses in one table that holds a single row per
 * email. Recording a use does not trim the table, so a caller that wants it bounded prunes
 * afterwards; the read is bounded by its own LIMIT.
 */
#include "db/login_emails.h"

#include "db/statement.h"

namespace kx {

SqlResult<std::vector<std::string>> db_recent_login_emails(sqlite3* connection) {
  auto statement =
      Statement::prepare(connection, "SELECT email FROM recent_login_emails ORDER BY last_used_at DESC LIMIT ?1");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(kRecentLoginEmailLimit); !bound) return sql_fail(std::move(bound).error());
  std::vector<std::string> emails;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    // Read as stored: the address goes back as the form saved it.
    sqlite3_stmt* raw = statement->raw();
    // The LIMIT counts rows before this skip, so a skipped row among the newest eight still uses
    // up a place.
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) continue;
    // Copied before the next step, which invalidates SQLite's pointer.
    emails.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
  }
  return emails;
}

SqlStatus db_remember_login_email(sqlite3* connection, std::string_view email, std::string_view used_at) {
  // The new time replaces the stored one even when it is older. A third use takes use_count from 2
  // to 3.
  auto changed = db_execute(connection,
                            "INSERT INTO recent_login_emails (email, last_used_at, use_count) VALUES (?1, ?2, 1) "
                            "ON CONFLICT(email) DO UPDATE SET last_used_at = excluded.last_used_at, "
                            "use_count = use_count + 1",
                            email, used_at);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlStatus db_prune_login_emails(sqlite3* connection) {
  // With ten addresses the subquery names the eight newest and two rows go; with eight or fewer
  // nothing is deleted.
  auto changed = db_execute(connection,
                            "DELETE FROM recent_login_emails WHERE email NOT IN ("
                            "SELECT email FROM recent_login_emails ORDER BY last_used_at DESC LIMIT ?1)",
                            kRecentLoginEmailLimit);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

}  // namespace kx
