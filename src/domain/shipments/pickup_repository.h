// domain/shipments/pickup_repository.h
//
// The courier pickups the seller booked (pickups, one link per shipment in
// pickup_shipments), what keeps a booked shipment out of the next pickup
// candidates, the account's active Allegro shipment-management shipments
// those candidates come from, and the bookings sent to Allegro that are not
// settled yet (pickup_commands). Every function works on a connection its
// caller holds under the Database lock and logs its AppError when it makes
// it.
//
// Booking ledger: a row of pickup_commands is written before a pickup create
// command goes out, marked with Allegro's pickup id once the booking is
// confirmed, and removed either in the transaction that stores the pickup or
// when Allegro's answer was final and a refusal. So a confirmed booking is
// always either stored or still in the ledger, whatever failed or was killed
// after Allegro accepted it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/readers.h"
#include "support/app_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::shipments {

inline constexpr std::string_view kAllegroPickupProvider = "allegro_wza";
inline constexpr std::size_t kPickupFieldLimit = 256;

// A booked pickup in its stored form. Dates and times are kept as given.
struct PickupRecord {
  std::string owner;
  std::string account_name;  // the Allegro login
  std::string provider{kAllegroPickupProvider};
  std::string external_pickup_id;
  std::string pickup_date;                        // "%Y-%m-%d"
  std::optional<std::string> min_time, max_time;  // "%H:%M"
  std::vector<std::string> shipment_ids;          // compared exactly, untrimmed
  bool operator==(const PickupRecord&) const = default;
};

// Kind Pickup, event "pickup.model.invalid", at the first failing rule:
// "invalid pickup field: {owner|account_name|external_pickup_id}" (blank or
// over 256 bytes), then the window's rules below, then "shipment ids are
// empty, invalid, or duplicated".
[[nodiscard]] Status pickup_record_validate(const PickupRecord& record);
// The window alone, same kind and event: "invalid pickup date {}: {}" (a
// calendar date "%Y-%m-%d": no 2026-02-30), "invalid {min_time|max_time}=
// {}: {}" for a present time that is not "%H:%M".
[[nodiscard]] Status pickup_window_validate(std::string_view date, const std::optional<std::string>& min_time,
                                            const std::optional<std::string>& max_time);

// What a stored shipment must be. Active: a shipment of the provider on an
// order of (owner, account) that is not CANCELED or FAILED, the rule for
// anything about to be booked. Owned: the same without the status, for a
// pickup Allegro has already booked (a shipment cancelled while the booking
// ran is still in that pickup).
enum class PickupScope : std::uint8_t { Active, Owned };

// Validates, then in one transaction checks that every shipment id is in
// `scope` (kind Pickup "pickup.repository.shipment_outside_scope"
// otherwise; nothing written), upserts the row on (owner, provider,
// pickup_id) keeping its first created_at, replaces its links and, when
// `settles` names a ledger row, removes that row in the same commit.
// Database failures under "pickup.repository.{begin,verify_shipment,upsert,
// read_id,clear_shipments,link_shipment,commit}" (and ".serialize", kind
// Pickup).
[[nodiscard]] Status pickup_store(sqlite3* connection, const PickupRecord& record, WallTime now,
                                  std::optional<std::string_view> settles = std::nullopt,
                                  PickupScope scope = PickupScope::Active);

// The ids, in their order, that are not Active shipments of (owner, login)
// (see PickupScope). Kind Database under "pickup.repository.verify_shipment".
[[nodiscard]] Result<std::vector<std::string>> pickup_shipments_outside_scope(sqlite3* connection,
                                                                              std::string_view owner,
                                                                              std::string_view login,
                                                                              const std::vector<std::string>& ids);

// External shipment ids linked to any stored pickup of (owner, login) and
// the provider. Kind Database under "pickup.repository.{prepare,query,row}_picked".
[[nodiscard]] Result<std::set<std::string>> pickup_picked_shipment_ids(sqlite3* connection, std::string_view owner,
                                                                       std::string_view login);

// The stored pickup that links a shipment: Allegro's id and its window as
// stored (NULL columns of old rows absent).
struct PickupLink {
  std::string pickup_id;
  std::optional<std::string> pickup_date, min_time, max_time;
  bool operator==(const PickupLink&) const = default;
};

// shipment id -> the stored pickup of (owner, login) that links it (the
// newest pickup when several do). Same failures as above.
[[nodiscard]] Result<std::map<std::string, PickupLink>> pickup_links_load(sqlite3* connection, std::string_view owner,
                                                                          std::string_view login);

// (external order id, external shipment id) of the account's active
// "allegro_wza" shipments, in the order the query yields them. Kind
// Database under "shipment.repository.{prepare,query,row}_account_pairs".
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> allegro_account_shipment_pairs_load(
    sqlite3* connection, std::string_view owner, std::string_view login);

// The owner's pickups, newest first (a NULL provider reads "legacy", an
// unreadable shipment_ids an empty list). Kind Database under
// "pickup.repository.{prepare,query,row}_list".
[[nodiscard]] Result<std::vector<PickupRow>> pickups_list(sqlite3* connection, std::string_view owner);

// ---- the booking ledger ----------------------------------------------------

struct PickupCommandRow {
  std::string command_id;
  std::string login;
  std::vector<std::string> shipment_ids;
  std::string pickup_date;
  std::optional<std::string> min_time, max_time;
  std::optional<std::string> pickup_id;  // set once Allegro confirmed
  bool operator==(const PickupCommandRow&) const = default;
};

// Writes the row before its command is sent ("pickup.command.record").
[[nodiscard]] Status pickup_command_record(sqlite3* connection, std::string_view owner, const PickupCommandRow& row,
                                           WallTime now);
// Notes Allegro's confirmation ("pickup.command.confirm").
[[nodiscard]] Status pickup_command_confirm(sqlite3* connection, std::string_view owner, std::string_view command_id,
                                            std::string_view pickup_id);
// Removes a row whose command is final and booked nothing ("pickup.command.settle").
[[nodiscard]] Status pickup_command_settle(sqlite3* connection, std::string_view owner, std::string_view command_id);
// The unsettled rows of (owner, login), oldest first ("pickup.command.read").
[[nodiscard]] Result<std::vector<PickupCommandRow>> pickup_commands_open(sqlite3* connection, std::string_view owner,
                                                                         std::string_view login);

}  // namespace kx::shipments
