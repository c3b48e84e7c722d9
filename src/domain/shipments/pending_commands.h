// domain/shipments/pending_commands.h
//
// The journal of shipment-management create commands
// (`pending_shipment_commands`), kept so that a shipment Allegro accepted is
// never lost locally and never made twice. A command is written here, with
// its order, before it is sent, and what is learnt later (acceptance, the
// shipment id, the outcome) is written beside it:
//
//   claim ──> PENDING ──2xx──> ACCEPTED ──SUCCESS+id──> SUCCEEDED ──row stored──> RECORDED
//                │                 │
//                │non-2xx          │"ERROR"
//                v                 v
//           NOT_ACCEPTED        REJECTED
//
// PENDING, ACCEPTED and SUCCEEDED are open: while an order has an open
// command, a new run for it first asks Allegro what became of that command
// (or stores the shipment it named) and sends another only once it surely
// made nothing; the partial unique index keeps one open command per order
// even across processes. A failure after the send (a status request, the
// deadline, the store) leaves the command open. Callers hold the Database
// lock for each call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shipments/shipment_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::shipments {

enum class PendingCommandState : std::uint8_t { Pending, Accepted, Succeeded, Recorded, Rejected, NotAccepted };

// "PENDING", "ACCEPTED", "SUCCEEDED", "RECORDED", "REJECTED", "NOT_ACCEPTED".
std::string_view pending_command_state_text(PendingCommandState state);
std::optional<PendingCommandState> pending_command_state_from_text(std::string_view text);
constexpr bool pending_command_open(PendingCommandState state) {
  return state == PendingCommandState::Pending || state == PendingCommandState::Accepted ||
         state == PendingCommandState::Succeeded;
}

struct PendingShipmentCommand {
  std::int64_t order_db_id = 0;
  std::string order_id;    // the checkout form on Allegro
  std::string login;       // the account that sent it
  std::string command_id;  // the commandId sent to Allegro
  PendingCommandState state = PendingCommandState::Pending;
  std::optional<std::string> shipment_id;  // once Allegro named it
  bool operator==(const PendingShipmentCommand&) const = default;
};

struct PendingCommandClaim {
  PendingShipmentCommand command;
  bool created = false;  // false: an open command existed and is handed back to follow
};

// The order's open command, or a new PENDING one with `command_id` when it
// has none, in one transaction. Kind Database under
// "shipment.pending.begin_claim", ".read_open", ".insert", ".commit_claim".
[[nodiscard]] Result<PendingCommandClaim> pending_command_claim(sqlite3* connection, std::string_view owner,
                                                                std::int64_t order_db_id, std::string_view order_id,
                                                                std::string_view login, std::string_view command_id,
                                                                WallTime now);

// The order's open command, if any ("shipment.pending.read_open").
[[nodiscard]] Result<std::optional<PendingShipmentCommand>> pending_command_open_for(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::int64_t order_db_id);

// Moves the command to `state`; a given shipment id is stored beside it (an
// absent one keeps the stored id). "shipment.pending.update".
[[nodiscard]] Status pending_command_mark(sqlite3* connection, std::string_view owner, std::string_view command_id,
                                          PendingCommandState state, std::optional<std::string_view> shipment_id,
                                          std::optional<std::string_view> detail, WallTime now);

// Closes the command with a final `state` (REJECTED or NOT_ACCEPTED) and
// the detail, only while it is still open: a command already closed keeps
// its state. "shipment.pending.close".
[[nodiscard]] Status pending_command_close(sqlite3* connection, std::string_view owner, std::string_view command_id,
                                           PendingCommandState state, std::optional<std::string_view> detail,
                                           WallTime now);

// Stores the shipment the command made and closes the command (RECORDED) in
// one transaction: either both stand or neither. The record's failures are
// shipment_repository_record's; the others "shipment.pending.begin_record",
// ".update", ".commit_record".
[[nodiscard]] Status pending_command_record_shipment(sqlite3* connection, std::string_view owner,
                                                     std::string_view command_id, ShipmentRecord record, WallTime now);

// Every command of the order, oldest first (for tests and diagnostics).
[[nodiscard]] Result<std::vector<PendingShipmentCommand>> pending_commands_of_order(sqlite3* connection,
                                                                                    std::string_view owner,
                                                                                    std::int64_t order_db_id);

}  // namespace kx::shipments
