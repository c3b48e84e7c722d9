// domain/shipments/pickup_repository.cpp
//
// See pickup_repository.h.

#include "domain/shipments/pickup_repository.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "db/sqlite_error.h"
#include "db/statement.h"
#include "db/values.h"
#include "support/json/datetime.h"
#include "support/unicode.h"

namespace kx::shipments {
namespace {

// Keeps courier pickups, their shipment links and the ledger of booking commands in SQLite.
// Storing a pickup runs the checks that need no database first, then opens a transaction in which
// each shipment is looked up, the pickup row upserted, its links rebuilt and, on request, a ledger
// row deleted before the commit. The readers go the other way and join links back to their pickup,
// or list an account's bookable shipments. The ledger functions are single statements used around
// a booking: record before sending, confirm once accepted, settle when nothing was booked.
// Failures return early, tagged with an event name.
constexpr std::string_view kModelInvalid = "pickup.model.invalid";

// Nothing but Unicode white space.
bool pickup_text_blank(std::string_view text) { return utf8_trim(text).empty(); }

// The limit counts bytes of the untrimmed text, so 256 bytes pass and 257 fail, and 128 two-byte
// letters already fill it. Trimming serves the blank test alone; the value itself is not altered.
bool pickup_field_bad(std::string_view text) { return pickup_text_blank(text) || text.size() > kPickupFieldLimit; }

// A plain range test does not depend on the locale and is defined for negative char values, which
// std::isdigit is not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%H:%M": one or two digits of hour, ":", one or two digits of minute,
// nothing after; nullptr or the failure's message in the vocabulary of the
// calendar parsers (support/json/datetime.h).
const char* parse_clock_time(std::string_view text) {
  // Shared with the lambda by reference: each successful read moves it past what was consumed, so
  // the hour, colon and minute checks below must run in this order.
  std::size_t at = 0;
  // Reads one number and checks it against its inclusive limit. "9:5" gives 9 and 5 and is
  // accepted, while "24:00" reads 24, exceeds 23 and is out of range.
  auto number = [&](unsigned limit) -> const char* {
    if (at >= text.size()) return "premature end of input";
    if (!is_digit(text[at])) return "input contains invalid characters";
    unsigned value = static_cast<unsigned>(text[at++] - '0');
    // A second digit is taken whenever there is one, never a third, so the value stays at 99 or
    // below and cannot overflow. In "123:00" the hour is 12 and the "3" then fails the colon
    // check.
    if (at < text.size() && is_digit(text[at])) value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    return value > limit ? "input is out of range" : nullptr;
  };
  if (const char* failure = number(23)) return failure;
  // Needed before the read of text[at]: "12" ends right after the hour.
  if (at >= text.size()) return "premature end of input";
  if (text[at++] != ':') return "input contains invalid characters";
  if (const char* failure = number(59)) return failure;
  // "12:345" reads minute 34 and leaves the "5", which makes it trailing input.
  return at == text.size() ? nullptr : "trailing input";
}

bool shipment_ids_valid(const std::vector<std::string>& ids) {
  if (ids.empty()) return false;
  // Holds views into `ids`, which is const and outlives the set, so no string is copied. The
  // comparison is exact: "A1" and " A1" count as two different ids.
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (pickup_field_bad(id) || !seen.insert(id).second) return false;
  }
  return true;
}

// Drops the row count and keeps only the failure, so an UPDATE or DELETE that matches no row still
// counts as success.
Status changed_rows(Result<int> changed) {
  if (!changed) return fail(std::move(changed).error());
  return {};
}

// Compact JSON text; only text that is not UTF-8 fails (kind Pickup).
Result<std::string> ids_json(const std::vector<std::string>& ids, std::string_view event) {
  // dump() throws on invalid UTF-8 under its default strict handling. Catching it here turns that
  // into an ordinary failure that TRY can pass on.
  try {
    return nlohmann::json(ids).dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::pickup(event, error.what()));
  }
}

// Tells whether one shipment belongs to the owner and account. The account name is stored on the
// order, hence the join, and the owner must match on both the shipment and its order.
Result<bool> shipment_in_scope(sqlite3* connection, std::string_view owner, std::string_view login,
                               std::string_view provider, const std::string& id, PickupScope scope) {
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection,
                                "SELECT EXISTS(SELECT 1 FROM shipments s JOIN orders o ON o.id = s.order_db_id "
                                "WHERE s.owner = ?1 AND o.owner = ?1 AND o.account_name = ?2 AND s.provider = ?3 "
                                "AND s.external_shipment_id = ?4 AND (?5 OR s.status NOT IN ('CANCELED', 'FAILED')))"),
      "pickup.repository.verify_shipment"));
  // The last value becomes ?5. For Owned it is true and satisfies the OR whatever the status; for
  // Active it is false, so the status test decides. A CANCELED shipment therefore passes as Owned
  // and fails as Active.
  TRY_STATUS(db_result(statement.bind_all(owner, login, provider, id, scope == PickupScope::Owned),
                       "pickup.repository.verify_shipment"));
  // The returned flag is not needed, because SELECT EXISTS yields one row holding 0 or 1 even when
  // nothing matches.
  TRY(db_result(statement.step(), "pickup.repository.verify_shipment"));
  return TRY(db_result(row_get_i64(statement.row(), 0), "pickup.repository.verify_shipment")) == 1;
}

}  // namespace

Status pickup_record_validate(const PickupRecord& record) {
  // The pairs hold pointers, so the strings are not copied, and their order decides which field is
  // named when several are bad.
  for (auto [name, value] : {std::pair<const char*, const std::string*>{"owner", &record.owner},
                             {"account_name", &record.account_name},
                             {"external_pickup_id", &record.external_pickup_id}}) {
    if (pickup_field_bad(*value))
      return fail(AppError::pickup(kModelInvalid, std::string("invalid pickup field: ") + name));
  }
  TRY_STATUS(pickup_window_validate(record.pickup_date, record.min_time, record.max_time));
  if (!shipment_ids_valid(record.shipment_ids)) {
    return fail(AppError::pickup(kModelInvalid, "shipment ids are empty, invalid, or duplicated"));
  }
  return {};
}

// Works on the texts alone, so a window can be checked before there is a pickup id or a record to
// store.
Status pickup_window_validate(std::string_view date, const std::optional<std::string>& min_time,
                              const std::optional<std::string>& max_time) {
  // Only the success of the parse matters; the parsed date is discarded and callers keep their own
  // text.
  json::Date parsed;
  if (const char* failure = json::parse_date(date, parsed)) {
    return fail(AppError::pickup(kModelInvalid, "invalid pickup date " + std::string(date) + ": " + failure));
  }
  for (auto [name, value] :
       {std::pair<const char*, const std::optional<std::string>*>{"min_time", &min_time}, {"max_time", &max_time}}) {
    // An absent time passes. A present but empty one does not: it reaches the parser and fails as
    // a premature end of input.
    if (!*value) continue;
    if (const char* failure = parse_clock_time(**value)) {
      return fail(AppError::pickup(kModelInvalid, std::string("invalid ") + name + "=" + **value + ": " + failure));
    }
  }
  return {};
}

// Safe to repeat for the same pickup: the row is updated in place and its links are replaced.
// Every failure returns before the commit on the last line, which is the only point where the
// writes become final.
Status pickup_store(sqlite3* connection, const PickupRecord& record, WallTime now,
                    std::optional<std::string_view> settles, PickupScope scope) {
  // Validation and serialization come before the transaction, so malformed input is refused
  // without opening one.
  TRY_STATUS(pickup_record_validate(record));
  const std::string shipment_ids = TRY(ids_json(record.shipment_ids, "pickup.repository.serialize"));
  auto transaction = TRY(db_result(Transaction::begin(connection), "pickup.repository.begin"));
  // The checks run inside the transaction, so they and the writes that follow belong to one unit,
  // and all ids are checked before the first write.
  for (const auto& id : record.shipment_ids) {
    if (!TRY(shipment_in_scope(connection, record.owner, record.account_name, record.provider, id, scope))) {
      return fail(
          AppError::pickup("pickup.repository.shipment_outside_scope",
                           "shipment provider=" + record.provider + " id=" + id + " does not belong to owner/account"));
    }
  }
  // The WHERE after the conflict target is needed for SQLite to match a partial unique index
  // limited to non-NULL pickup ids. The SET list leaves out created_at, so `now` takes effect only
  // on a first insert. The count comes from the validated list, where duplicates were refused:
  // three ids store 3.
  TRY(db_result(
      db_execute_cached(connection,
                        "INSERT INTO pickups (login, owner, provider, pickup_id, pickup_date, min_time, max_time, "
                        "shipment_count, shipment_ids, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                        "ON CONFLICT(owner, provider, pickup_id) WHERE pickup_id IS NOT NULL DO UPDATE SET "
                        "login = excluded.login, pickup_date = excluded.pickup_date, min_time = excluded.min_time, "
                        "max_time = excluded.max_time, shipment_count = excluded.shipment_count, "
                        "shipment_ids = excluded.shipment_ids",
                        record.account_name, record.owner, record.provider, record.external_pickup_id,
                        record.pickup_date, record.min_time, record.max_time,
                        static_cast<std::int64_t>(record.shipment_ids.size()), shipment_ids, format_rfc3339_utc(now)),
      "pickup.repository.upsert"));
  // Looked up by key rather than taken from the last inserted rowid, because the update path of
  // the upsert inserts no row. The lookup gives the right id on both paths.
  const std::int64_t pickup_db_id = TRY(
      db_result(db_query_i64(connection, "SELECT id FROM pickups WHERE owner = ?1 AND provider = ?2 AND pickup_id = ?3",
                             record.owner, record.provider, record.external_pickup_id),
                "pickup.repository.read_id"));
  // Clearing first is what removes shipments no longer in the pickup. With A and B stored and a
  // new list of B and C, both old links go and B and C are written.
  TRY(db_result(db_execute_cached(connection, "DELETE FROM pickup_shipments WHERE pickup_db_id = ?1", pickup_db_id),
                "pickup.repository.clear_shipments"));
  for (const auto& id : record.shipment_ids) {
    // OR IGNORE skips a link that breaks a uniqueness rule instead of failing the whole store.
    TRY(db_result(db_execute_cached(connection,
                                    "INSERT OR IGNORE INTO pickup_shipments (pickup_db_id, provider, "
                                    "external_shipment_id) VALUES (?1, ?2, ?3)",
                                    pickup_db_id, record.provider, id),
                  "pickup.repository.link_shipment"));
  }
  // Deleting the ledger row in this transaction leaves no moment at which the booking is in
  // neither table. An interruption before the commit keeps the ledger row; after it, the stored
  // pickup takes over. A command id that matches nothing is not an error.
  if (settles) {
    TRY(db_result(db_execute_cached(connection, "DELETE FROM pickup_commands WHERE owner = ?1 AND command_id = ?2",
                                    record.owner, *settles),
                  "pickup.command.settle"));
  }
  return db_result(transaction.commit(), "pickup.repository.commit");
}

Result<std::set<std::string>> pickup_picked_shipment_ids(sqlite3* connection, std::string_view owner,
                                                         std::string_view login) {
  // Owner and login are tested on the pickup, not on the shipment's order, so the answer follows
  // the account the pickup was stored under.
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection,
                                "SELECT ps.external_shipment_id FROM pickup_shipments ps JOIN pickups p ON "
                                "p.id = ps.pickup_db_id WHERE p.owner = ?1 AND p.login = ?2 AND ps.provider = ?3"),
      "pickup.repository.prepare_picked"));
  TRY_STATUS(db_result(statement.bind_all(owner, login, kAllegroPickupProvider), "pickup.repository.query_picked"));
  auto ids = TRY(db_result(db_collect_text_rows(statement), "pickup.repository.row_picked"));
  // The strings are moved out of `ids`, which is not used again. The set merges a shipment that
  // several pickups link into one entry.
  return std::set<std::string>(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}

// Runs the same check as pickup_store does with its default scope, so a caller can learn
// beforehand which ids it would refuse. An empty result means all are bookable; an id given twice
// is tested, and reported, twice.
Result<std::vector<std::string>> pickup_shipments_outside_scope(sqlite3* connection, std::string_view owner,
                                                                std::string_view login,
                                                                const std::vector<std::string>& ids) {
  std::vector<std::string> outside;
  for (const auto& id : ids) {
    if (!TRY(shipment_in_scope(connection, owner, login, kAllegroPickupProvider, id, PickupScope::Active))) {
      outside.push_back(id);
    }
  }
  return outside;
}

Result<std::map<std::string, PickupLink>> pickup_links_load(sqlite3* connection, std::string_view owner,
                                                            std::string_view login) {
  // ORDER BY p.id is required by the map built below, not cosmetic. COALESCE turns a NULL pickup
  // id into empty text because PickupLink holds it as a plain string, whereas the window columns
  // stay optional.
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection,
                                "SELECT ps.external_shipment_id, COALESCE(p.pickup_id, ''), p.pickup_date, p.min_time, "
                                "p.max_time FROM pickup_shipments ps JOIN pickups p ON p.id = ps.pickup_db_id "
                                "WHERE p.owner = ?1 AND p.login = ?2 AND ps.provider = ?3 ORDER BY p.id"),
      "pickup.repository.prepare_picked"));
  TRY_STATUS(db_result(statement.bind_all(owner, login, kAllegroPickupProvider), "pickup.repository.query_picked"));
  // Columns are read by position, so the indexes 0 to 4 must follow the SELECT list above.
  auto rows = TRY(db_result(db_read_rows(statement,
                                         [](const Row& row) -> SqlResult<std::pair<std::string, PickupLink>> {
                                           std::pair<std::string, PickupLink> link;
                                           link.first = TRY(row_get_string(row, 0));
                                           link.second.pickup_id = TRY(row_get_string(row, 1));
                                           link.second.pickup_date = TRY(row_get_opt_string(row, 2));
                                           link.second.min_time = TRY(row_get_opt_string(row, 3));
                                           link.second.max_time = TRY(row_get_opt_string(row, 4));
                                           return link;
                                         }),
                            "pickup.repository.row_picked"));
  std::map<std::string, PickupLink> links;
  // Assignment overwrites, so the last row wins. If pickups 4 and 9 both link a shipment,
  // ascending ids bring 9 last and its link stays.
  for (auto& [shipment, link] : rows) links[std::move(shipment)] = std::move(link);
  return links;
}

Result<std::vector<std::pair<std::string, std::string>>> allegro_account_shipment_pairs_load(sqlite3* connection,
                                                                                             std::string_view owner,
                                                                                             std::string_view login) {
  // Applies the status rule of PickupScope::Active to a whole account in one query. An order with
  // two active shipments appears in two pairs.
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection,
                                "SELECT o.external_order_id, s.external_shipment_id FROM shipments s JOIN orders o "
                                "ON o.id = s.order_db_id WHERE s.owner = ?1 AND o.account_name = ?2 AND "
                                "s.provider = ?3 AND s.status NOT IN ('CANCELED', 'FAILED')"),
      "shipment.repository.prepare_account_pairs"));
  TRY_STATUS(
      db_result(statement.bind_all(owner, login, kAllegroPickupProvider), "shipment.repository.query_account_pairs"));
  return db_result(db_read_text_pairs(statement), "shipment.repository.row_account_pairs");
}

Result<std::vector<PickupRow>> pickups_list(sqlite3* connection, std::string_view owner) {
  // Filters by owner only, so pickups of all the owner's logins are listed together; the login
  // column tells them apart.
  auto statement = TRY(
      db_result(Statement::prepare_cached(connection,
                                          "SELECT login, pickup_id, pickup_date, min_time, max_time, shipment_count, "
                                          "created_at, COALESCE(provider, 'legacy'), shipment_ids FROM pickups "
                                          "WHERE owner = ?1 ORDER BY id DESC"),
                "pickup.repository.prepare_list"));
  TRY_STATUS(db_result(statement.bind_all(owner), "pickup.repository.query_list"));
  return db_result(db_read_pickups(statement), "pickup.repository.row_list");
}

// Must succeed before the command is sent, or an accepted booking could leave no trace. There is
// no conflict clause, so a constraint violation is returned as a failure and does not overwrite an
// existing row.
Status pickup_command_record(sqlite3* connection, std::string_view owner, const PickupCommandRow& row, WallTime now) {
  const std::string shipment_ids = TRY(ids_json(row.shipment_ids, "pickup.command.serialize"));
  return changed_rows(
      db_result(db_execute_cached(connection,
                                  "INSERT INTO pickup_commands (command_id, owner, login, shipment_ids, "
                                  "pickup_date, min_time, max_time, pickup_id, created_at) VALUES "
                                  "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                  row.command_id, owner, row.login, shipment_ids, row.pickup_date, row.min_time,
                                  row.max_time, row.pickup_id, format_rfc3339_utc(now)),
                "pickup.command.record"));
}

Status pickup_command_confirm(sqlite3* connection, std::string_view owner, std::string_view command_id,
                              std::string_view pickup_id) {
  // The numbered parameters bind by number, not by place in the text: ?3, though written first, is
  // the third argument, `pickup_id`. An unknown command changes no row and still returns success.
  return changed_rows(db_result(
      db_execute_cached(connection, "UPDATE pickup_commands SET pickup_id = ?3 WHERE owner = ?1 AND command_id = ?2",
                        owner, command_id, pickup_id),
      "pickup.command.confirm"));
}

// The same DELETE as in pickup_store, on its own for commands that leave no pickup to store.
// Repeating it is harmless, since deleting no row is success.
Status pickup_command_settle(sqlite3* connection, std::string_view owner, std::string_view command_id) {
  return changed_rows(
      db_result(db_execute_cached(connection, "DELETE FROM pickup_commands WHERE owner = ?1 AND command_id = ?2", owner,
                                  command_id),
                "pickup.command.settle"));
}

Result<std::vector<PickupCommandRow>> pickup_commands_open(sqlite3* connection, std::string_view owner,
                                                           std::string_view login) {
  // Confirmed and unconfirmed commands both come back. rowid settles the order of rows that share
  // a created_at.
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection,
                                "SELECT command_id, login, shipment_ids, pickup_date, min_time, max_time, pickup_id "
                                "FROM pickup_commands WHERE owner = ?1 AND login = ?2 ORDER BY created_at, rowid"),
      "pickup.command.read"));
  TRY_STATUS(db_result(statement.bind_all(owner, login), "pickup.command.read"));
  return db_result(db_read_rows(statement,
                                [](const Row& row) -> SqlResult<PickupCommandRow> {
                                  PickupCommandRow record;
                                  record.command_id = TRY(row_get_string(row, 0));
                                  record.login = TRY(row_get_string(row, 1));
                                  record.shipment_ids = parse_string_list_or_empty(TRY(row_get_string(row, 2)));
                                  record.pickup_date = TRY(row_get_string(row, 3));
                                  record.min_time = TRY(row_get_opt_string(row, 4));
                                  record.max_time = TRY(row_get_opt_string(row, 5));
                                  // Absent until pickup_command_confirm has set it, which is how a
                                  // caller tells a confirmed booking from one whose outcome is
                                  // still unknown.
                                  record.pickup_id = TRY(row_get_opt_string(row, 6));
                                  return record;
                                }),
                   "pickup.command.read");
}

}  // namespace kx::shipments
