// domain/offers/offer_category_map.cpp
#include "domain/offers/offer_category_map.h"

#include "db/statement.h"
#include "support/unicode.h"

namespace kx::offers {

// Reads and writes the remembered category choice through one cached statement per call. Both
// functions trim the category ids before binding them, so a choice saved under " 12 " is found
// under "12"; trimming on one side only would make such lookups miss. Platform and owner are bound
// as given, and a database failure is returned under the operation's own label.
Result<std::optional<std::string>> offer_category_map_lookup(sqlite3* connection, std::string_view owner,
                                                             std::string_view source_platform,
                                                             std::string_view source_category_id,
                                                             std::string_view target_platform) {
  const std::string source_category(utf8_trim(source_category_id));
  if (source_category.empty()) return std::nullopt;
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT target_category_id FROM offer_category_map "
                                                           "WHERE owner=?1 AND source_platform=?2 AND "
                                                           "source_category_id=?3 AND target_platform=?4"),
                                 "offer.category_map.read"));
  TRY_STATUS(db_result(statement.bind_all(owner, source_platform, source_category, target_platform),
                       "offer.category_map.read"));
  // A missing row is a normal answer, not an error: the caller gets success with no value.
  if (!TRY(db_result(statement.step(), "offer.category_map.read"))) return std::nullopt;
  return TRY(db_result(row_get_string(statement.row(), 0), "offer.category_map.read"));
}

// Saving "12" to "77" and then "12" to "80" for the same owner and platforms leaves one row,
// holding "80".
Status offer_category_map_upsert(sqlite3* connection, std::string_view owner, std::string_view source_platform,
                                 std::string_view source_category_id, std::string_view target_platform,
                                 std::string_view target_category_id, WallTime now) {
  const std::string source_category(utf8_trim(source_category_id));
  const std::string target_category(utf8_trim(target_category_id));
  // Success is returned although nothing was written. A blank target therefore does not clear an
  // earlier choice, which stays in force.
  if (source_category.empty() || target_category.empty()) return {};
  // SQLite accepts this conflict clause only if a unique index or primary key covers exactly these
  // four columns, so a change to that key must be made here too.
  TRY(db_result(db_execute_cached(connection,
                                  "INSERT INTO offer_category_map (owner, source_platform, source_category_id, "
                                  "target_platform, target_category_id, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                                  "ON CONFLICT(owner, source_platform, source_category_id, target_platform) "
                                  "DO UPDATE SET target_category_id=excluded.target_category_id, "
                                  "updated_at=excluded.updated_at",
                                  owner, source_platform, source_category, target_platform, target_category,
                                  format_rfc3339_utc(now)),
                "offer.category_map.upsert"));
  return {};
}

}  // namespace kx::offers
