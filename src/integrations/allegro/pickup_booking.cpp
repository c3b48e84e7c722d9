// integrations/allegro/pickup_booking.cpp
//
// `get_pickup_times` and `create_pickup`: see pickups.h.
//
// A booking is one road of paid::paid_create_run. Its subject is the set of
// shipments (paid::pickup_subject), its journal the ledger of create
// commands (pickup_commands, domain/shipments/pickup_repository.h):
//
//   unresolved  the set's shipments are held for the run, so that a run for
//               an overlapping set fails at once instead of following this
//               run's row or booking its shipments; then the open rows that
//               name any of them
//   resolve     each row's command asked again (its status, no POST); a row
//               that already holds Allegro's pickup id was made; a status
//               404 means Allegro never took the command: nothing made
//   recorded    the shipments already in stored pickups: all of them in
//               pickups of the asked day and window answer those pickups;
//               any of them in a pickup of another day or window refuses
//               the call, so that a pickup never reads as booked for a day
//               it was not booked for
//   begin       the shipments left, checked to be active shipments of the
//               account (none is booked for the store to refuse after),
//               recorded as a new row
//   send        the POST with the row's command id, then its status every
//               1.5 s until SUCCESS, ERROR or 60 s after the acceptance
//               (monotonic); REQUIRES_SEPARATE_PICKUPS books one command per
//               group that Allegro names, each recorded before it goes out
//   record      every booked pickup stored with its row settled in the same
//               commit
//
// One command ends Booked(pickup id), Refused final (Allegro answered and
// booked nothing: a 4xx, an ERROR status; or no connection was made) or
// Refused open (nobody knows: the POST broke off or got a 5xx, a status
// request failed, the deadline passed). A confirmed id is noted on its row
// at once, so a store that fails after it leaves the row to be stored by
// the next booking without asking Allegro again.

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/pickup_repository.h"
#include "integrations/allegro/pickups.h"
#include "integrations/allegro/records_command_status.h"
#include "integrations/allegro/shipping.h"
#include "platform/uuid.h"
#include "support/clock.h"
#include "support/in_flight.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/paid_create.h"
#include "support/reply_scans.h"
#include "support/text_helpers.h"

namespace kx::allegro {
namespace {

constexpr std::string_view kBookingTarget = "allegro.shipments";
constexpr std::string_view kBookingPoisoned = "poisoned lock: another task failed inside";
constexpr std::string_view kPickupCommandsPath = "/shipment-management/pickups/create-commands";

using shipments::PickupCommandRow;

// ---- one command ---------------------------------------------------------------

struct CommandOutcome {
  bool booked = false;
  std::string pickup_id;  // booked
  std::string message;    // refused
  std::optional<std::string> code, details;
  bool final = true;  // refused: Allegro's answer is known
  std::string command_id;
};

CommandOutcome refused(std::string message, bool final) {
  CommandOutcome outcome;
  outcome.message = std::move(message);
  outcome.final = final;
  return outcome;
}

struct BookingRun {
  Database& database;
  const AllegroPickupServices& services;
  const HttpClient& client;
  std::string token;
  std::string owner;
  std::string login;
  Clock& clock;
};

// Polls the command's status until a final one or the deadline. While
// `following`, a 404 means the command never reached Allegro (final).
CommandOutcome poll_command(const BookingRun& run, std::string_view command_id, bool following) {
  const auto deadline = run.clock.now_monotonic() + kPickupCommandDeadline;
  auto request =
      allegro_request("GET",
                      allegro_url(run.services.endpoints.api_base,
                                  std::string(kPickupCommandsPath) + "/" + percent_encode_url_component(command_id)),
                      run.token, run.services.endpoints.client_identification);
  if (!request) return refused("status: " + request.error().detail, false);
  for (;;) {
    run.clock.sleep_for(kPickupPollWait);
    auto response = run.client.send(*request);
    if (!response) return refused("status: " + response.error().display(), false);
    if (response->status < 200 || response->status > 299) {
      return refused("status " + http_status_text(response->status) + " : " + response->body,
                     following && response->status == 404);
    }
    if (!ascii_trim(response->body).empty()) {
      if (auto status = json::from_bytes<PickupCommandStatus>(response->body); status && status->status) {
        if (*status->status == "SUCCESS") {
          CommandOutcome outcome;
          outcome.booked = true;
          outcome.pickup_id = status->pickup_id.value_or("");
          return outcome;
        }
        if (*status->status == "ERROR") {
          CommandOutcome outcome = refused(command_errors_text(status->errors), true);
          if (!status->errors.empty() && status->errors.front().is_object()) {
            const auto& first = status->errors.front();
            if (auto code = first.find("code"); code != first.end() && code->is_string()) {
              outcome.code = code->get<std::string>();
            }
            if (auto details = first.find("details"); details != first.end() && details->is_string()) {
              outcome.details = details->get<std::string>();
            }
          }
          return outcome;
        }
      }
    }
    if (run.clock.now_monotonic() >= deadline) return refused("Przekroczono czas oczekiwania", false);
  }
}

nlohmann::json pickup_time_value(const PickupCommandRow& row) {
  nlohmann::json time = {{"date", row.pickup_date}};
  if (row.min_time) time["minTime"] = *row.min_time;
  if (row.max_time) time["maxTime"] = *row.max_time;
  return time;
}

// A new ledger row for `ids` in the request's window (not yet written).
Result<PickupCommandRow> new_row(const BookingRun& run, const CreatePickupRequest& request,
                                 const std::vector<std::string>& ids) {
  PickupCommandRow row;
  row.command_id = run.services.new_command_id ? run.services.new_command_id() : TRY(uuid_v4_text());
  row.login = run.login;
  row.shipment_ids = ids;
  row.pickup_date = request.date;
  row.min_time = request.min_time;
  row.max_time = request.max_time;
  return row;
}

Status record_row(const BookingRun& run, const PickupCommandRow& row) {
  auto locked = TRY(db_lock_connection(run.database, "pickup.command.database_lock"));
  return shipments::pickup_command_record(locked.connection, run.owner, row, run.clock.now_utc());
}

// Posts the recorded row's command and follows it to its end. A failure is
// one from before anything was sent (the request could not be built).
Result<CommandOutcome> post_command(const BookingRun& run, const PickupCommandRow& row, const nlohmann::json& address) {
  nlohmann::json body = {
      {"commandId", row.command_id},
      {"input", {{"shipmentIds", row.shipment_ids}, {"pickupTime", pickup_time_value(row)}, {"address", address}}}};
  auto post = TRY(allegro_request("POST", allegro_url(run.services.endpoints.api_base, kPickupCommandsPath), run.token,
                                  run.services.endpoints.client_identification, true, body.dump()));
  CommandOutcome outcome;
  if (auto response = run.client.send(post); !response) {
    // Only a connection never made is surely nothing; after that Allegro
    // may have taken the command before the answer broke off.
    outcome =
        refused("create-commands: " + response.error().display(), response.error().kind == HttpErrorKind::Connect);
  } else if (response->status < 200 || response->status > 299) {
    // A refusal is final; after a 5xx Allegro may still have taken it.
    outcome = refused("create-commands " + http_status_text(response->status) + " : " + response->body,
                      response->status < 500);
  } else {
    outcome = poll_command(run, row.command_id, false);
  }
  outcome.command_id = row.command_id;
  return outcome;
}

// What the ledger learns from an outcome; a write that fails here is only
// logged: the row then stays as it was and the next booking follows it
// again, which at worst asks Allegro once more.
void note_outcome(const BookingRun& run, const CommandOutcome& outcome) {
  auto locked = run.database.lock();
  if (locked.poisoned()) {
    app_log("WARN", kBookingTarget,
            "pickup_ledger command=" + outcome.command_id + " detail=" + std::string(kBookingPoisoned));
    return;
  }
  Status noted;
  if (outcome.booked) {
    noted = shipments::pickup_command_confirm(locked.connection, run.owner, outcome.command_id, outcome.pickup_id);
  } else if (outcome.final) {
    noted = shipments::pickup_command_settle(locked.connection, run.owner, outcome.command_id);
  }
  if (!noted) {
    app_log("WARN", kBookingTarget, "pickup_ledger command=" + outcome.command_id + " detail=" + noted.error().detail);
  }
}

// Stores a pickup Allegro booked for the row, the row settled in the same
// commit. Its shipments were active when the row was recorded; one
// cancelled since is still in the pickup, so only the owner counts here.
Status store_booked(const BookingRun& run, const PickupCommandRow& row, const std::string& pickup_id) {
  auto locked = run.database.lock();
  if (locked.poisoned()) return fail(app_error_from_message(kBookingPoisoned));
  shipments::PickupRecord record;
  record.owner = run.owner;
  record.account_name = run.login;
  record.external_pickup_id = pickup_id;
  record.pickup_date = row.pickup_date;
  record.min_time = row.min_time;
  record.max_time = row.max_time;
  record.shipment_ids = row.shipment_ids;
  return shipments::pickup_store(locked.connection, record, run.clock.now_utc(), row.command_id,
                                 shipments::PickupScope::Owned);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

void add_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// ---- what is stored ------------------------------------------------------------

std::string window_text(const std::optional<std::string>& date, const std::optional<std::string>& min_time,
                        const std::optional<std::string>& max_time) {
  std::string text = date.value_or("?");
  if (min_time || max_time) text += " " + min_time.value_or("") + "-" + max_time.value_or("");
  return text;
}

// Texts compared as stored: a window is asked for as Allegro proposed it.
bool same_window(const shipments::PickupLink& link, const CreatePickupRequest& request) {
  return link.pickup_date == request.date && link.min_time == request.min_time && link.max_time == request.max_time;
}

// The requested shipments against the stored pickups: those pickups (in
// the shipments' order), the shipments in none, and the first shipment in
// a pickup of another day or window.
struct StoredShipments {
  std::vector<std::string> pickup_ids;
  std::vector<std::string> unbooked;
  std::optional<std::pair<std::string, shipments::PickupLink>> clash;
};

Result<StoredShipments> stored_shipments(const BookingRun& run, const CreatePickupRequest& request,
                                         const std::vector<std::string>& ids) {
  std::map<std::string, shipments::PickupLink> links;
  {
    auto locked = run.database.lock();
    if (locked.poisoned()) return fail(app_error_from_message(kBookingPoisoned));
    links = TRY(shipments::pickup_links_load(locked.connection, run.owner, run.login));
  }
  StoredShipments state;
  for (const auto& id : ids) {
    auto link = links.find(id);
    if (link == links.end()) {
      state.unbooked.push_back(id);
      continue;
    }
    add_once(state.pickup_ids, link->second.pickup_id);
    if (!state.clash && !same_window(link->second, request)) state.clash.emplace(id, link->second);
  }
  return state;
}

AppError already_booked_error(const std::pair<std::string, shipments::PickupLink>& clash,
                              const CreatePickupRequest& request) {
  const auto& [shipment, link] = clash;
  AppError error =
      AppError::pickup("allegro.shipments.pickup_already_booked",
                       "shipment " + shipment + " is in pickup " + link.pickup_id + " for " +
                           window_text(link.pickup_date, link.min_time, link.max_time) + ", asked for " +
                           window_text(request.date, request.min_time, request.max_time) + "; nothing booked");
  error.notice = std::string(kPickupAlreadyBookedNotice);
  return error;
}

AppError partly_booked_error(const StoredShipments& state) {
  AppError error = AppError::pickup("allegro.shipments.pickup_partly_booked",
                                    "an earlier booking was found and stored (" + joined(state.pickup_ids, ", ") +
                                        "); not booked: " + joined(state.unbooked, ", "));
  error.notice = std::string(kPickupPartlyBookedNotice);
  return error;
}

AppError shipments_unavailable_error(const std::vector<std::string>& outside) {
  AppError error = AppError::pickup("pickup.repository.shipment_outside_scope",
                                    "shipments not active on this account (cancelled, failed or another account's): " +
                                        joined(outside, ", ") + "; nothing booked");
  error.notice = std::string(kPickupShipmentUnavailableNotice);
  return error;
}

// ---- the road's steps ----------------------------------------------------------

// The journal side of one run: the open rows found for the set (earlier),
// or the one row of its new command with the pickups that already held
// some of its shipments in the same window.
struct PickupAttempt {
  std::vector<PickupCommandRow> rows;
  bool earlier = false;
  std::vector<std::string> stored_before;
};

struct BookedCommand {
  PickupCommandRow row;
  std::string pickup_id;
};

// What Allegro booked, still to be stored, in booking order; after separate
// bookings also the number of groups and the refusals of those not booked.
struct PickupsMade {
  std::vector<BookedCommand> booked;
  std::size_t groups = 0;
  std::vector<std::string> failures;
  bool failure_open = false;  // a group's outcome is unknown
};

using MadeOutcome = paid::Outcome<PickupsMade>;

// The shipments of one run, held in this process for as long as it runs: a
// run for a set that shares one fails at once. Taken in sorted order, so of
// two runs that meet, the one holding the first shared id goes on.
class ShipmentHold {
 public:
  bool take(std::string_view owner, std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) {
      claims_.push_back(std::make_unique<InFlightClaim>("pickup shipment\n" + std::string(owner) + "\n" + id));
      if (!*claims_.back()) {
        claims_.clear();
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<InFlightClaim>> claims_;
};

bool shares_an_id(const std::vector<std::string>& ids, const std::set<std::string>& requested) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return requested.contains(id); });
}

// unresolved: the open rows of the account that name any of `ids`, oldest first.
Result<std::optional<PickupAttempt>> open_rows(const BookingRun& run, const std::vector<std::string>& ids) {
  std::vector<PickupCommandRow> open;
  {
    auto locked = run.database.lock();
    if (locked.poisoned()) return fail(app_error_from_message(kBookingPoisoned));
    open = TRY(shipments::pickup_commands_open(locked.connection, run.owner, run.login));
  }
  const std::set<std::string> requested(ids.begin(), ids.end());
  PickupAttempt attempt;
  attempt.earlier = true;
  for (auto& row : open) {
    if (shares_an_id(row.shipment_ids, requested)) attempt.rows.push_back(std::move(row));
  }
  if (attempt.rows.empty()) return std::nullopt;
  return attempt;
}

// resolve: Allegro asked about every earlier row; each answer is noted in
// the ledger as it comes (a confirmed id, or the row settled when nothing
// was made), so what one row gave is kept while another is still unknown.
MadeOutcome resolve_rows(const BookingRun& run, const PickupAttempt& attempt) {
  PickupsMade made;
  std::vector<std::string> open;
  for (const auto& row : attempt.rows) {
    app_log("INFO", kBookingTarget, "pickup_follow login=" + run.login + " command=" + row.command_id);
    if (row.pickup_id && !row.pickup_id->empty()) {
      made.booked.push_back({row, *row.pickup_id});
      continue;
    }
    auto outcome = poll_command(run, row.command_id, true);
    outcome.command_id = row.command_id;
    note_outcome(run, outcome);
    if (outcome.booked) {
      made.booked.push_back({row, outcome.pickup_id});
    } else if (!outcome.final) {
      open.push_back("command " + row.command_id + ": " + outcome.message);
    }
  }
  if (!open.empty()) return MadeOutcome::unknown(joined(open, " | "));
  if (!made.booked.empty()) return MadeOutcome::of_made(std::move(made));
  return MadeOutcome::nothing_made_quietly("the earlier commands booked nothing");
}

// recorded: the stored pickups when they hold every shipment in the asked
// window, a refusal when one holds a shipment in another, none while
// shipments are left to book.
Result<std::optional<PickupBooking>> stored_answer(const BookingRun& run, const CreatePickupRequest& request,
                                                   const std::vector<std::string>& ids) {
  auto state = TRY(stored_shipments(run, request, ids));
  if (state.clash) return fail(already_booked_error(*state.clash, request));
  if (state.unbooked.empty()) return PickupBooking{std::move(state.pickup_ids)};
  return std::nullopt;
}

// begin: the shipments left, checked against the register and recorded as
// a new row.
Result<PickupAttempt> begin_booking(const BookingRun& run, const CreatePickupRequest& request,
                                    const std::vector<std::string>& ids) {
  auto state = TRY(stored_shipments(run, request, ids));
  std::vector<std::string> outside;
  {
    auto locked = run.database.lock();
    if (locked.poisoned()) return fail(app_error_from_message(kBookingPoisoned));
    outside = TRY(shipments::pickup_shipments_outside_scope(locked.connection, run.owner, run.login, state.unbooked));
  }
  if (!outside.empty()) return fail(shipments_unavailable_error(outside));
  PickupAttempt attempt;
  attempt.rows.push_back(TRY(new_row(run, request, state.unbooked)));
  attempt.stored_before = std::move(state.pickup_ids);
  TRY_STATUS(record_row(run, attempt.rows.front()));
  return attempt;
}

// The groups Allegro named, each a command of its own: recorded, posted,
// followed to its end and noted. The first command, refused with the
// split, is settled already.
Result<MadeOutcome> separate_bookings(const BookingRun& run, const CreatePickupRequest& request,
                                      const std::vector<std::string>& remaining, const CommandOutcome& first) {
  const std::set<std::string> wanted(remaining.begin(), remaining.end());
  std::vector<std::vector<std::string>> groups;
  std::set<std::string> grouped;
  for (auto& group : allegro_separate_pickup_groups(first.details.value_or(""))) {
    std::vector<std::string> kept;
    for (auto& id : group) {
      if (wanted.contains(id)) kept.push_back(std::move(id));
    }
    if (kept.empty()) continue;
    grouped.insert(kept.begin(), kept.end());
    groups.push_back(std::move(kept));
  }
  if (groups.empty()) {
    return MadeOutcome::nothing_made(app_error_from_message(
        "Allegro wymaga rozdzielenia odbiorów, ale nie udało się odczytać podziału: " + first.message));
  }
  PickupsMade made;
  made.groups = groups.size();
  for (const auto& group : groups) {
    auto row = TRY(new_row(run, request, group));
    TRY_STATUS(record_row(run, row));
    auto outcome = post_command(run, row, request.address);
    if (!outcome) {
      // Nothing of this group went out: its row goes too.
      CommandOutcome unsent = refused(outcome.error().detail, true);
      unsent.command_id = row.command_id;
      note_outcome(run, unsent);
      return fail(std::move(outcome).error());
    }
    note_outcome(run, *outcome);
    if (outcome->booked) {
      made.booked.push_back({std::move(row), outcome->pickup_id});
    } else {
      made.failures.push_back(outcome->message);
      made.failure_open = made.failure_open || !outcome->final;
    }
  }
  // Shipments that Allegro put in no group were not booked: they are named
  // rather than passed over in a reply that reads as success.
  std::vector<std::string> ungrouped;
  for (const auto& id : remaining) {
    if (!grouped.contains(id)) ungrouped.push_back(id);
  }
  if (!ungrouped.empty())
    made.failures.push_back("przesyłki bez odbioru w podziale Allegro: " + joined(ungrouped, ", "));
  if (made.booked.empty()) {
    std::string detail = "Nie udało się zamówić kuriera (rozdzielone): " + joined(made.failures, " | ");
    if (made.failure_open) return MadeOutcome::unknown(std::move(detail));
    return MadeOutcome::nothing_made(app_error_from_message(detail));
  }
  return MadeOutcome::of_made(std::move(made));
}

// send: the new row's command, and the separate groups when Allegro asks.
Result<MadeOutcome> send_booking(const BookingRun& run, const CreatePickupRequest& request,
                                 const PickupAttempt& attempt) {
  const auto& row = attempt.rows.front();
  auto first = TRY(post_command(run, row, request.address));
  note_outcome(run, first);
  if (first.booked) {
    PickupsMade made;
    made.booked.push_back({row, first.pickup_id});
    return MadeOutcome::of_made(std::move(made));
  }
  if (!first.final) return MadeOutcome::unknown("command " + row.command_id + ": " + first.message);
  if (first.code && *first.code == kSeparatePickupsCode)
    return separate_bookings(run, request, row.shipment_ids, first);
  return MadeOutcome::nothing_made(app_error_from_message("Allegro odrzuciło zamówienie kuriera: " + first.message));
}

// record: every booked pickup stored, then the answer.
Result<PickupBooking> record_booking(const BookingRun& run, const CreatePickupRequest& request,
                                     const std::vector<std::string>& ids, const PickupAttempt& attempt,
                                     const PickupsMade& made) {
  for (const auto& booked : made.booked) TRY_STATUS(store_booked(run, booked.row, booked.pickup_id));
  if (attempt.earlier) {
    // Found made: answered from what is stored now, and nothing new is
    // sent, whatever is left.
    auto state = TRY(stored_shipments(run, request, ids));
    if (state.clash) return fail(already_booked_error(*state.clash, request));
    if (!state.unbooked.empty()) return fail(partly_booked_error(state));
    return PickupBooking{std::move(state.pickup_ids)};
  }
  std::vector<std::string> pickup_ids = attempt.stored_before;
  for (const auto& booked : made.booked) add_once(pickup_ids, booked.pickup_id);
  if (!made.failures.empty()) {
    std::string detail = "Zamówiono " + std::to_string(made.booked.size()) + " z " + std::to_string(made.groups) +
                         " odbiorów; reszta: " + joined(made.failures, " | ");
    if (made.failure_open) return fail(paid::unresolved_error(paid::Good::Pickup, paid::Platform::Allegro, detail));
    return fail(app_error_from_message(detail));
  }
  return PickupBooking{std::move(pickup_ids)};
}

// close: rows that surely booked nothing (settling one again changes nothing).
Status close_rows(const BookingRun& run, const PickupAttempt& attempt) {
  auto locked = run.database.lock();
  if (locked.poisoned()) return fail(app_error_from_message(kBookingPoisoned));
  for (const auto& row : attempt.rows) {
    TRY_STATUS(shipments::pickup_command_settle(locked.connection, run.owner, row.command_id));
  }
  return {};
}

}  // namespace

std::vector<std::vector<std::string>> allegro_separate_pickup_groups(std::string_view details) {
  std::string_view part = details;
  if (auto last = details.rfind(" : "); last != std::string_view::npos) part = details.substr(last + 3);
  std::vector<std::vector<std::string>> groups;
  TextSegments segments(part);
  while (auto ids = next_id_token_from_segments(segments)) groups.push_back(std::move(*ids));
  return groups;
}

Result<std::vector<PickupTimeDto>> allegro_pickup_times(const AllegroPickupServices& services, std::string_view login,
                                                        const std::vector<std::string>& shipment_ids,
                                                        const nlohmann::json& address) {
  auto token = allegro_account_token(services.token_source, login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  auto client = TRY(integration_http_client());
  nlohmann::json body = {{"shipmentIds", shipment_ids}, {"address", address}};
  auto request =
      TRY(allegro_request("POST", allegro_url(services.endpoints.api_base, "/shipment-management/pickup-proposals"),
                          *token, services.endpoints.client_identification, true, body.dump()));
  auto response = client.send(request);
  if (!response) return fail(app_error_from_message("pickup-proposals: " + response.error().display()));
  if (response->status < 200 || response->status > 299) {
    return fail(
        app_error_from_message("pickup-proposals " + http_status_text(response->status) + " : " + response->body));
  }
  auto reply = json::from_bytes<std::vector<ProposalResp>>(response->body);
  if (!reply) return fail(app_error_from_message("parse proposals: " + reply.error()));
  std::vector<PickupTimeDto> times;
  std::unordered_set<std::string> seen;
  for (const auto& proposal : *reply) {
    for (const auto& group : proposal.proposals.value_or(std::vector<ProposalGroup>{})) {
      for (const auto& time : group.pickup_times.value_or(std::vector<PickupTimeDto>{})) {
        std::string key = time.date + "|" + time.min_time.value_or("") + "|" + time.max_time.value_or("");
        if (seen.insert(std::move(key)).second) times.push_back(time);
      }
    }
  }
  return times;
}

void write_pickup_times_json(const std::vector<PickupTimeDto>& times, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& time : times) {
    out.begin_object();
    json::json_map_entry_str(out, "date", time.date);
    json::json_map_entry_opt_str(out, "minTime", time.min_time);
    json::json_map_entry_opt_str(out, "maxTime", time.max_time);
    out.end_object();
  }
  out.end_array();
}

Result<PickupBooking> allegro_create_pickup(Database& database, const AllegroPickupServices& services,
                                            const CreatePickupRequest& request) {
  if (request.shipment_ids.empty()) return fail(app_error_from_message("Brak przesyłek do odbioru"));
  // The window first: a date that is no day of the calendar is neither sent
  // nor answered by a stored pickup.
  if (auto window = shipments::pickup_window_validate(request.date, request.min_time, request.max_time); !window) {
    AppError error = std::move(window).error();
    error.notice = std::string(kPickupInvalidWindowNotice);
    return fail(std::move(error));
  }
  std::vector<std::string> ids;
  for (const auto& id : request.shipment_ids) add_once(ids, id);
  auto token = allegro_account_token(services.token_source, request.login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  auto client = TRY(integration_http_client());
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  {
    // What the store would refuse after Allegro booked (a blank or overlong
    // id) is refused before anything is sent.
    shipments::PickupRecord draft;
    draft.owner = *owner;
    draft.account_name = request.login;
    draft.external_pickup_id = "-";
    draft.pickup_date = request.date;
    draft.min_time = request.min_time;
    draft.max_time = request.max_time;
    draft.shipment_ids = ids;
    TRY_STATUS(shipments::pickup_record_validate(draft));
  }
  Clock& clock = clock_or_system(services.clock);
  const BookingRun run{database, services, client, *token, *owner, request.login, clock};

  ShipmentHold hold;
  paid::Road<PickupAttempt, PickupsMade, PickupBooking> road;
  road.good = paid::Good::Pickup;
  road.platform = paid::Platform::Allegro;
  road.subject = paid::pickup_subject(run.owner, ids);
  road.unresolved = [&]() -> Result<std::optional<PickupAttempt>> {
    if (!hold.take(run.owner, ids)) return fail(paid::in_progress_error(road.good, road.subject));
    return open_rows(run, ids);
  };
  road.resolve = [&](const PickupAttempt& attempt) -> Result<MadeOutcome> { return resolve_rows(run, attempt); };
  road.record = [&](const PickupAttempt& attempt, PickupsMade made) {
    return record_booking(run, request, ids, attempt, made);
  };
  road.close = [&](const PickupAttempt& attempt) { return close_rows(run, attempt); };
  road.begin = [&] { return begin_booking(run, request, ids); };
  road.send = [&](const PickupAttempt& attempt) { return send_booking(run, request, attempt); };
  road.recorded = [&] { return stored_answer(run, request, ids); };
  return paid::paid_create_run(road);
}

void write_pickup_booking_json(const PickupBooking& booking, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "pickupId", joined(booking.pickup_ids, ", "));
  json::json_entry_u64(out, "pickups", booking.pickup_ids.size());
  out.end_object();
}

}  // namespace kx::allegro
