// domain/shipments/pending_commands.cpp
#include "domain/shipments/pending_commands.h"

#include <array>

#include "db/statement.h"
#include "domain/shipments/shipment_repository.h"

namespace kx::shipments {
namespace {

// Reads and writes the rows that follow a shipment create command from its claim to its outcome. A
// sender starts with pending_command_claim, which hands back either the order's open command or a
// freshly committed one; pending_command_mark then notes progress, and the command ends through
// pending_command_close or, together with its shipment, pending_command_record_shipment. Claiming
// and recording open their own transactions, while the other calls are single statements. These
// texts are both what the state column holds and, by position, the values of PendingCommandState,
// so the two orders must stay the same.
constexpr std::array<std::string_view, 6> kStateTexts = {"PENDING",  "ACCEPTED", "SUCCEEDED",
                                                         "RECORDED", "REJECTED", "NOT_ACCEPTED"};

// A macro, so that the compiler can join the column list with a WHERE clause into one literal. The
// trailing space keeps the table name apart from that clause, and the column order is the one
// read_command reads by index.
#define KX_PENDING_COLUMNS \
  "SELECT order_db_id, order_id, login, command_id, state, shipment_id FROM pending_shipment_commands "
constexpr std::string_view kColumns = KX_PENDING_COLUMNS;
// The three states listed here must agree with pending_command_open and with the list in
// pending_command_close; a state missing here would let a claim overlook a command that is still
// open.
constexpr std::string_view kOpenForOrder = KX_PENDING_COLUMNS
    "WHERE owner = ?1 AND order_db_id = ?2 AND state IN ('PENDING', 'ACCEPTED', 'SUCCEEDED') ORDER BY id LIMIT 1";
#undef KX_PENDING_COLUMNS

// Expects a row selected with KX_PENDING_COLUMNS, as columns 0 to 5 are read by position. The
// caller's event labels each failure, so an error names the operation that was reading and not
// this helper.
Result<PendingShipmentCommand> read_command(const Row& row, std::string_view event) {
  PendingShipmentCommand command;
  command.order_db_id = TRY(db_result(row_get_i64(row, 0), event));
  command.order_id = TRY(db_result(row_get_string(row, 1), event));
  command.login = TRY(db_result(row_get_string(row, 2), event));
  command.command_id = TRY(db_result(row_get_string(row, 3), event));
  auto state_text = TRY(db_result(row_get_string(row, 4), event));
  auto state = pending_command_state_from_text(state_text);
  // An unknown text fails the read instead of passing for some state, since a wrong guess could
  // make an open command look finished.
  if (!state) return fail(AppError::database(event, "unknown pending command state: " + state_text));
  command.state = *state;
  command.shipment_id = TRY(db_result(row_get_opt_string(row, 5), event));
  return command;
}

}  // namespace

std::string_view pending_command_state_text(PendingCommandState state) {
  return kStateTexts[static_cast<std::size_t>(state)];
}

std::optional<PendingCommandState> pending_command_state_from_text(std::string_view text) {
  // The match is exact and case-sensitive, and the index found is the enum value: "RECORDED" sits
  // at index 3, which is Recorded.
  for (std::size_t i = 0; i < kStateTexts.size(); ++i)
    if (kStateTexts[i] == text) return static_cast<PendingCommandState>(i);
  return std::nullopt;
}

Result<std::optional<PendingShipmentCommand>> pending_command_open_for(sqlite3* connection, std::string_view owner,
                                                                       std::int64_t order_db_id) {
  constexpr std::string_view kEvent = "shipment.pending.read_open";
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kOpenForOrder), kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, order_db_id), kEvent));
  // Having no open command is a normal answer, an empty optional, and not a failure.
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<PendingShipmentCommand>{};
  return std::optional<PendingShipmentCommand>(TRY(read_command(statement.row(), kEvent)));
}

Result<PendingCommandClaim> pending_command_claim(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                                  std::string_view order_id, std::string_view login,
                                                  std::string_view command_id, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "shipment.pending.begin_claim"));
  // The look-up runs inside the transaction so that the check and the insert belong together. When
  // an open command is found nothing has been written, so this path returns without a commit.
  if (auto open = TRY(pending_command_open_for(connection, owner, order_db_id)))
    return PendingCommandClaim{std::move(*open), false};
  const std::string now_text = format_rfc3339_utc(now);
  // ?6 fills both timestamps, so a new row starts with created_at equal to updated_at. Should
  // another process have added an open command for the order, the partial unique index makes this
  // insert fail and no claim is returned.
  TRY(db_result(
      db_execute_cached(connection,
                        "INSERT INTO pending_shipment_commands (owner, order_db_id, order_id, login, command_id, "
                        "state, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'PENDING', ?6, ?6)",
                        owner, order_db_id, order_id, login, command_id, now_text),
      "shipment.pending.insert"));
  TRY_STATUS(db_result(transaction.commit(), "shipment.pending.commit_claim"));
  // Reached only after the commit, so a caller that sees created as true can send knowing that the
  // row is stored. The command is built from the arguments, without reading the row back.
  return PendingCommandClaim{
      PendingShipmentCommand{order_db_id, std::string(order_id), std::string(login), std::string(command_id),
                             PendingCommandState::Pending, std::nullopt},
      true};
}

Status pending_command_mark(sqlite3* connection, std::string_view owner, std::string_view command_id,
                            PendingCommandState state, std::optional<std::string_view> shipment_id,
                            std::optional<std::string_view> detail, WallTime now) {
  // An absent shipment id or detail is bound as NULL, and COALESCE then keeps the stored value.
  // The WHERE looks at owner and command id but not at the state, so picking a fitting next state
  // is up to the caller.
  TRY(db_result(db_execute_cached(
                    connection,
                    "UPDATE pending_shipment_commands SET state = ?3, shipment_id = COALESCE(?4, shipment_id), "
                    "detail = COALESCE(?5, detail), updated_at = ?6 WHERE owner = ?1 AND command_id = ?2",
                    owner, command_id, pending_command_state_text(state), shipment_id, detail, format_rfc3339_utc(now)),
                "shipment.pending.update"));
  return {};
}

Status pending_command_close(sqlite3* connection, std::string_view owner, std::string_view command_id,
                             PendingCommandState state, std::optional<std::string_view> detail, WallTime now) {
  // The state test sits in the UPDATE itself, so no separate read is needed first. For a RECORDED
  // command it matches no row, and the call still succeeds.
  TRY(db_result(
      db_execute_cached(connection,
                        "UPDATE pending_shipment_commands SET state = ?3, detail = COALESCE(?4, detail), "
                        "updated_at = ?5 WHERE owner = ?1 AND command_id = ?2 AND state IN ('PENDING', "
                        "'ACCEPTED', 'SUCCEEDED')",
                        owner, command_id, pending_command_state_text(state), detail, format_rfc3339_utc(now)),
      "shipment.pending.close"));
  return {};
}

Status pending_command_record_shipment(sqlite3* connection, std::string_view owner, std::string_view command_id,
                                       ShipmentRecord record, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "shipment.pending.begin_record"));
  // Copied before the record is moved away below, because the journal row needs the id afterwards.
  std::string shipment_id = record.external_shipment_id;
  // A failure here or in the mark returns before the commit, so neither the shipment nor the
  // RECORDED state is kept alone.
  TRY_STATUS(shipment_repository_record(connection, owner, std::move(record), now));
  TRY_STATUS(pending_command_mark(connection, owner, command_id, PendingCommandState::Recorded, shipment_id,
                                  std::nullopt, now));
  return db_result(transaction.commit(), "shipment.pending.commit_record");
}

Result<std::vector<PendingShipmentCommand>> pending_commands_of_order(sqlite3* connection, std::string_view owner,
                                                                      std::int64_t order_db_id) {
  constexpr std::string_view kEvent = "shipment.pending.read_order";
  auto statement = TRY(db_result(
      Statement::prepare(connection, std::string(kColumns) + "WHERE owner = ?1 AND order_db_id = ?2 ORDER BY id"),
      kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, order_db_id), kEvent));
  // One row that can't be read fails the whole call; a shortened list is never returned.
  std::vector<PendingShipmentCommand> commands;
  while (TRY(db_result(statement.step(), kEvent))) commands.push_back(TRY(read_command(statement.row(), kEvent)));
  return commands;
}

}  // namespace kx::shipments
