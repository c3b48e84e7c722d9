// db/list_tables.h
//
// Two derived tables that the order and shipment list pages read instead of
// recomputing every order's state from its lines and shipments on each call,
// with the number of their rows per counted group, the trigram indexes of
// their searched texts, and the dashboard's daily figures.
//
// How they stay current: triggers on the source tables (orders, order_items,
// shipments, order_delivery_overrides and the detail rows) mark the changed
// order in `order_list_dirty`, inside the writing statement's own
// transaction, whoever writes (the repositories, the carrier flows, the
// purges, a plain sqlite3 shell: the triggers use SQLite's built-in functions
// only). Every reader of the list tables first calls db_refresh_list_tables,
// which recomputes the marked orders' rows. The marks are small so that the
// statements of the write paths, which compile their tables' triggers each
// time they are prepared, stay cheap; the recomputation runs once per read.
// A writer that stores many orders in a row (a synchronisation's batches)
// calls db_catch_up_list_tables after each commit, which recomputes the
// marked rows in short steps of their own, each under the lock for a few
// milliseconds, so that the first read after a large synchronisation does
// not pay for all of it at once; the refresh at read time then finds
// nothing (or what other writers marked). The catch-up runs on the writer's
// own thread: handed to another thread it cost a synchronisation more, the
// two threads handing the lock to each other after every step.
//
// `order_list_rows`, one row per order, clustered by owner: the order's list
// columns with
//   bought_at        MIN(order_items.bought_at), compared as text
//   bought_ns        bought_at as nanoseconds since 1970 (kx_instant_ns),
//                    the largest integer when it does not read: the orders
//                    whose bucket waits on the time are split by it, those
//                    bought within the last 61 days (or at an unreadable
//                    time) read as one range of an index
//   bought_day       date(bought_at)
//   eff_fulfillment  DELIVERED when a shipment of the same owner is DELIVERED,
//                    else SHIPPED when one is CREATED, IN_TRANSIT or
//                    READY_FOR_PICKUP, else canonical_fulfillment_status
//   has_shipment     1 when a shipment of the same owner is neither CANCELED
//                    nor FAILED
//   bucket           the status bucket as far as it does not depend on the
//                    time: 'archiwum' (local ARCHIVED), 'anulowane',
//                    'nieoplacone', 'wyslane', in this order of precedence;
//                    NULL when only the age of the purchase decides between
//                    'archiwum' and 'do_wyslania' (see kOrderDerivedStatusSql)
//   counted          1 unless either canonical status is CANCELED; with
//                    currency ('PLN' when empty), revenue (total_to_pay as a
//                    real number, '' as 0) and units (the lines' quantities)
//                    for the dashboard
//   haystack         the searched texts joined by one blank, folded by kx_lower
//
// `order_list_counts`: rows per (owner, bucket, carrier, delivery method,
// marketplace, account), kept by triggers on the list rows as are the
// search indexes and the daily figures; `shipment_list_counts`: rows per
// (owner, status rank, carrier key, marketplace, account, missing
// tracking).
//
// `shipment_list_rows`, one row per group of shipment records that share an
// order and a tracking number (letter case and surrounding blanks ignored; a
// record without tracking number is a group of its own): the winning record
// (the "allegro_wza" record, else a labelled one, else the newest, else the
// highest id), the strongest status of the group as a rank (5 DELIVERED,
// 4 CANCELED, 3 FAILED, 2 READY_FOR_PICKUP, 1 IN_TRANSIT, 0 anything else),
// the number of records, the carrier key and the searched texts (folded).
//
// `order_list_search`, `shipment_list_search`: trigram indexes (FTS5,
// contentless) of the two tables' haystacks under their order_id and
// ship_row_id, which the searches use to narrow the rows their LIKE tests.
//
// `order_list_waiting`: the rows without a stored bucket per (owner, whole
// day of bought_ns (kWaitingDayNanoseconds), carrier, delivery method,
// marketplace, account), so that the split into archived and to-ship reads
// the days' counts and, of the rows, only the day the boundary falls in.
//
// `order_list_days`: per (owner, bought_day, marketplace, carrier, account,
// currency) of the counted orders, their number, units and revenue in
// millionths; `order_list_lines`: the counted orders' lines by (owner,
// bought_day), with the order's marketplace ('other' when empty), account
// and currency, the line's offer id, name, quantity and amount (price times
// quantity). The dashboard reads these for its period.
//
// The time-dependent parts (the 61-day archive rule, the 72-hour stale flag)
// are never stored; the statements evaluate them with the caller's "now".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/database.h"
#include "db/sqlite_error.h"

namespace kx {

// Recomputes the rows of the orders marked since the last refresh, in one
// transaction; nothing to do costs one lookup. The caller holds the Database
// lock and has no transaction open.
[[nodiscard]] SqlStatus db_refresh_list_tables(sqlite3* connection);

// Orders recomputed per step of db_catch_up_list_tables: about 6 ms of work
// under the lock at a synchronisation's batch size, short enough that a
// quick command arriving meanwhile is not held up noticeably.
inline constexpr std::size_t kListRefreshStepOrders = 64;

// Recomputes the rows of at most `max_orders` (at least 1) marked orders,
// the lowest ids first, and clears their marks, in one transaction. True
// when marks remain afterwards. The caller holds the Database lock and has
// no transaction open.
[[nodiscard]] SqlResult<bool> db_refresh_list_tables_step(sqlite3* connection, std::size_t max_orders);

// Recomputes every marked order's rows in steps of kListRefreshStepOrders,
// taking the Database lock for each step alone (the caller must not hold
// it), until none is left. A failure, or a broken lock, is logged and ends
// the catch-up: the marks stay, and the next reader's
// db_refresh_list_tables recomputes them.
void db_catch_up_list_tables(Database& database);

// Creates the tables, their triggers and indexes when the current set is
// missing (a new file, or a file written by a program without it, or with an
// earlier set), filled from the existing rows, in one transaction; otherwise
// does nothing. Run by db_open_and_migrate after the migration. Also creates
// the indexes that the foreign keys of `orders` and its detail tables need
// for the deletes of the order repository.
[[nodiscard]] SqlStatus db_ensure_list_tables(Database& database);

// One day in nanoseconds: the unit of order_list_waiting's days.
inline constexpr std::int64_t kWaitingDayNanoseconds = 86'400'000'000'000;

// Which trigram index a search reads.
enum class ListSearch { Orders, Shipments };

// The share of a list's rows up to which a search reads the trigram
// index's matches rather than testing every row: 1 / kTrigramShare.
inline constexpr std::int64_t kTrigramShare = 16;

// Whether the trigram index of the list's haystacks is worth reading for
// the full-text query `match` (sql_trigram_query): true when it matches at
// most 1 / kTrigramShare of the list's rows (of every owner), so that
// looking up its matches costs less than testing every row; counting stops
// past that bound. Only the way the rows are found depends on it, never
// which rows.
[[nodiscard]] SqlResult<bool> db_trigram_search_narrows(sqlite3* connection, ListSearch search, std::string_view match);

// The derived status of `order_list_rows f`, with `?2` the current time as
// RFC 3339 text: the stored bucket, else 'archiwum' once 5,270,400 whole
// seconds (61 days) have passed since bought_at, else 'do_wyslania'.
inline constexpr std::string_view kOrderDerivedStatusSql =
    "COALESCE(f.bucket, CASE WHEN kx_seconds_between(f.bought_at, ?2) >= 5270400 THEN 'archiwum' "
    "ELSE 'do_wyslania' END)";

// The rows that can read as 'archiwum' (no bucket, or the archive's), in
// the words of the partial index `order_list_rows_archive`: a statement
// that names this term can walk that index.
inline constexpr std::string_view kOrderArchiveCandidatesSql = "(f.bucket IS NULL OR f.bucket = 'archiwum')";

// The status name of a stored rank.
inline constexpr std::string_view kShipmentStatusOfRankSql =
    "CASE r.status_rank WHEN 5 THEN 'DELIVERED' WHEN 4 THEN 'CANCELED' WHEN 3 THEN 'FAILED' WHEN 2 THEN "
    "'READY_FOR_PICKUP' WHEN 1 THEN 'IN_TRANSIT' ELSE 'CREATED' END";

}  // namespace kx
