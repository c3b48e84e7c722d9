// integrations/allegro/pickup_booking.cpp
//
// `get_pickup_times` and `create_pickup`: see pickups.h.
//
// One booking attempt is one pickup create command: a ledger row, the POST
// with a new command id, then its status every 1.5 s until SUCCESS, ERROR
// or 60 s after the acceptance (monotonic). Its end is one of
//
//   Booked(pickup id)     Allegro confirmed; stored with the row settled
//   Refused, final        Allegro answered and booked nothing (the POST
//                         refused, an ERROR status): the row is settled
//   Refused, open         nobody knows (the POST or a status request did
//                         not get through, the deadline passed): the row
//                         stays, and the next booking of any of its
//                         shipments follows it instead of sending a new one
//
// Following a row polls the recorded command again (no POST); a row that
// already holds Allegro's pickup id is stored straight away. A status 404
// while following means Allegro never took the command, so the row is
// settled and its shipments are free to be booked.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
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
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/reply_scans.h"
#include "support/text_helpers.h"

namespace kx::allegro {
namespace {

constexpr std::string_view kBookingTarget = "allegro.shipments";
constexpr std::string_view kBookingPoisoned = "poisoned lock: another task failed inside";
constexpr std::string_view kPickupCommandsPath = "/shipment-management/pickups/create-commands";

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

nlohmann::json pickup_time_value(const CreatePickupRequest& request) {
  nlohmann::json time = {{"date", request.date}};
  if (request.min_time) time["minTime"] = *request.min_time;
  if (request.max_time) time["maxTime"] = *request.max_time;
  return time;
}

// Posts a new command (its ledger row first) and follows it to its end.
Result<CommandOutcome> send_command(const BookingRun& run, const CreatePickupRequest& request,
                                    const std::vector<std::string>& ids) {
  shipments::PickupCommandRow row;
  row.command_id = run.services.new_command_id ? run.services.new_command_id() : TRY(uuid_v4_text());
  row.login = run.login;
  row.shipment_ids = ids;
  row.pickup_date = request.date;
  row.min_time = request.min_time;
  row.max_time = request.max_time;
  {
    auto locked = TRY(db_lock_connection(run.database, "pickup.command.database_lock"));
    TRY_STATUS(shipments::pickup_command_record(locked.connection, run.owner, row, run.clock.now_utc()));
  }
  nlohmann::json body = {
      {"commandId", row.command_id},
      {"input", {{"shipmentIds", ids}, {"pickupTime", pickup_time_value(request)}, {"address", request.address}}}};
  auto post = TRY(allegro_request("POST", allegro_url(run.services.endpoints.api_base, kPickupCommandsPath), run.token,
                                  run.services.endpoints.client_identification, true, body.dump()));
  CommandOutcome outcome;
  if (auto response = run.client.send(post); !response) {
    // Allegro may have taken it before the connection broke: the row stays.
    outcome = refused("create-commands: " + response.error().display(), false);
  } else if (response->status < 200 || response->status > 299) {
    outcome = refused("create-commands " + http_status_text(response->status) + " : " + response->body, true);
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

// Stores a booked pickup with its ledger row settled in the same commit.
Status store_booked(const BookingRun& run, const CreatePickupRequest& request, const std::vector<std::string>& ids,
                    const std::string& pickup_id, const std::string& command_id) {
  auto locked = run.database.lock();
  if (locked.poisoned()) return fail(app_error_from_ui_code(std::string(kBookingPoisoned)));
  shipments::PickupRecord record;
  record.owner = run.owner;
  record.account_name = run.login;
  record.external_pickup_id = pickup_id;
  record.pickup_date = request.date;
  record.min_time = request.min_time;
  record.max_time = request.max_time;
  record.shipment_ids = ids;
  return shipments::pickup_store(locked.connection, record, run.clock.now_utc(), command_id);
}

// One command for `ids`: Booked and stored, or refused (the outcome).
// A failure is the store's (or the ledger's before anything was sent).
Result<CommandOutcome> book(const BookingRun& run, const CreatePickupRequest& request,
                            const std::vector<std::string>& ids) {
  auto outcome = TRY(send_command(run, request, ids));
  note_outcome(run, outcome);
  if (outcome.booked) TRY_STATUS(store_booked(run, request, ids, outcome.pickup_id, outcome.command_id));
  return outcome;
}

bool shares_an_id(const std::vector<std::string>& ids, const std::set<std::string>& requested) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return requested.contains(id); });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Settles the open rows that name any requested shipment. Adds the pickups
// they turn out to have booked to `booked` and their shipments to
// `covered`; fails when one is still unknown (nothing new may be sent for
// its shipments) or its pickup cannot be stored.
Status follow_open_commands(const BookingRun& run, const std::set<std::string>& requested,
                            std::vector<std::string>& booked, std::set<std::string>& covered) {
  std::vector<shipments::PickupCommandRow> open;
  {
    auto locked = run.database.lock();
    if (locked.poisoned()) return fail(app_error_from_ui_code(std::string(kBookingPoisoned)));
    open = TRY(shipments::pickup_commands_open(locked.connection, run.owner, run.login));
  }
  for (const auto& row : open) {
    if (!shares_an_id(row.shipment_ids, requested)) continue;
    app_log("INFO", kBookingTarget, "pickup_follow login=" + run.login + " command=" + row.command_id);
    CommandOutcome outcome;
    if (row.pickup_id && !row.pickup_id->empty()) {
      outcome.booked = true;
      outcome.pickup_id = *row.pickup_id;
    } else {
      outcome = poll_command(run, row.command_id, true);
    }
    outcome.command_id = row.command_id;
    if (!outcome.booked && !outcome.final) {
      return fail(app_error_from_message(
          "Poprzednie zamówienie kuriera dla tych przesyłek czeka na odpowiedź Allegro; spróbuj ponownie za chwilę: " +
          outcome.message));
    }
    note_outcome(run, outcome);
    if (!outcome.booked) continue;
    CreatePickupRequest recorded;
    recorded.date = row.pickup_date;
    recorded.min_time = row.min_time;
    recorded.max_time = row.max_time;
    TRY_STATUS(store_booked(run, recorded, row.shipment_ids, outcome.pickup_id, row.command_id));
    booked.push_back(outcome.pickup_id);
    covered.insert(row.shipment_ids.begin(), row.shipment_ids.end());
  }
  return {};
}

// Bookings of one (owner, login) in this process run one after another, so
// a double click waits for the first booking and then finds it stored.
class BookingGate {
 public:
  class Pass {
   public:
    Pass(BookingGate& gate, std::string key) : gate_(gate), key_(std::move(key)) {}
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { gate_.leave(key_); }

   private:
    BookingGate& gate_;
    std::string key_;
  };

  std::string enter(std::string key) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_.contains(key); });
    busy_.insert(key);
    return key;
  }

 private:
  void leave(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(key);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> busy_;
};

BookingGate& booking_gate() {
  static BookingGate gate;
  return gate;
}

Result<PickupBooking> separate_bookings(const BookingRun& run, const CreatePickupRequest& request,
                                        const std::vector<std::string>& remaining, const CommandOutcome& first,
                                        std::vector<std::string> booked) {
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
    return fail(app_error_from_message("Allegro wymaga rozdzielenia odbiorów, ale nie udało się odczytać podziału: " +
                                       first.message));
  }
  std::vector<std::string> failures;
  std::size_t booked_here = 0;
  for (const auto& group : groups) {
    auto outcome = TRY(book(run, request, group));
    if (outcome.booked) {
      booked.push_back(outcome.pickup_id);
      ++booked_here;
    } else {
      failures.push_back(outcome.message);
    }
  }
  // Shipments that Allegro put in no group were not booked: they are named
  // rather than passed over in a reply that reads as success.
  std::vector<std::string> ungrouped;
  for (const auto& id : remaining) {
    if (!grouped.contains(id)) ungrouped.push_back(id);
  }
  if (!ungrouped.empty()) failures.push_back("przesyłki bez odbioru w podziale Allegro: " + joined(ungrouped, ", "));
  if (booked_here == 0) {
    return fail(app_error_from_message("Nie udało się zamówić kuriera (rozdzielone): " + joined(failures, " | ")));
  }
  if (!failures.empty()) {
    return fail(app_error_from_message("Zamówiono " + std::to_string(booked_here) + " z " +
                                       std::to_string(groups.size()) +
                                       " odbiorów; reszta: " + joined(failures, " | ")));
  }
  return PickupBooking{std::move(booked)};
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
  if (!response) return fail(app_error_from_ui_code("pickup-proposals: " + response.error().display()));
  if (response->status < 200 || response->status > 299) {
    return fail(
        app_error_from_ui_code("pickup-proposals " + http_status_text(response->status) + " : " + response->body));
  }
  auto reply = json::from_bytes<std::vector<ProposalResp>>(response->body);
  if (!reply) return fail(app_error_from_ui_code("parse proposals: " + reply.error()));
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
  auto token = allegro_account_token(services.token_source, request.login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  auto client = TRY(integration_http_client());
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  Clock& clock = services.clock ? *services.clock : system_clock_source();
  const BookingRun run{database, services, client, *token, *owner, request.login, clock};
  BookingGate::Pass pass(booking_gate(), booking_gate().enter(*owner + "\n" + request.login));

  // Earlier bookings of these shipments first: the open ones followed, the
  // stored ones kept.
  const std::set<std::string> requested(request.shipment_ids.begin(), request.shipment_ids.end());
  std::vector<std::string> booked;
  std::set<std::string> covered;
  TRY_STATUS(follow_open_commands(run, requested, booked, covered));
  std::map<std::string, std::string> links;
  {
    auto locked = database.lock();
    if (locked.poisoned()) return fail(app_error_from_ui_code(std::string(kBookingPoisoned)));
    links = TRY(shipments::pickup_links_load(locked.connection, run.owner, run.login));
  }
  std::vector<std::string> remaining;
  for (const auto& id : request.shipment_ids) {
    if (covered.contains(id)) continue;
    if (auto link = links.find(id); link != links.end()) {
      if (std::find(booked.begin(), booked.end(), link->second) == booked.end()) booked.push_back(link->second);
      continue;
    }
    if (std::find(remaining.begin(), remaining.end(), id) == remaining.end()) remaining.push_back(id);
  }
  if (remaining.empty()) return PickupBooking{std::move(booked)};

  // What the store would refuse after Allegro booked (a date or time that
  // does not read, a blank or overlong id) is refused before anything is
  // sent; only Allegro's own pickup id is left to check then.
  {
    shipments::PickupRecord draft;
    draft.owner = run.owner;
    draft.account_name = run.login;
    draft.external_pickup_id = "-";
    draft.pickup_date = request.date;
    draft.min_time = request.min_time;
    draft.max_time = request.max_time;
    draft.shipment_ids = remaining;
    TRY_STATUS(shipments::pickup_record_validate(draft));
  }

  auto first = TRY(book(run, request, remaining));
  if (first.booked) {
    booked.push_back(first.pickup_id);
    return PickupBooking{std::move(booked)};
  }
  if (first.code && *first.code == kSeparatePickupsCode) {
    return separate_bookings(run, request, remaining, first, std::move(booked));
  }
  return fail(app_error_from_message("Allegro odrzuciło zamówienie kuriera: " + first.message));
}

void write_pickup_booking_json(const PickupBooking& booking, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "pickupId", joined(booking.pickup_ids, ", "));
  json::json_entry_u64(out, "pickups", booking.pickup_ids.size());
  out.end_object();
}

}  // namespace kx::allegro
