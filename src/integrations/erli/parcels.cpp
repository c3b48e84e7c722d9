// integrations/erli/parcels.cpp
//
// See parcels.h for the steps and the rules (a) to (e). One call, by the
// order's open journal row:
//   (none)    -> create -> created -> poll -> record -> recorded -> label -> (row removed)
//   sending   -> search the order's parcels -> one not recorded here: created -> ...
//                                           -> none: row removed, create -> ...
//                                           -> no answer: unresolved, row kept
//   created   -> poll -> record -> ...
//   recorded  -> poll -> label -> ...

#include "integrations/erli/parcels.h"

#include <cmath>
#include <limits>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/pending_shipments.h"
#include "domain/shipments/shipment_management.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/erli/client.h"
#include "integrations/inpost_common/label_file.h"
#include "support/clock.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/paid_create.h"
#include "support/unicode.h"

namespace kx::erli {
namespace {

using shipments::PendingShipment;
using shipments::PendingState;

// The shipments' provider of Erli parcels.
constexpr std::string_view kParcelProvider = "erli";
// Every Database lock taken in this code carries this event name: the journal steps, the record of
// the shipment and the check of the order.
constexpr std::string_view kParcelLockEvent = "erli.shipments.create.database_lock";
constexpr std::string_view kJournalEvent = "erli.shipments.journal";
constexpr std::string_view kTarget = "erli.shipments";
// These two labels only name the request in an authorisation failure report. The paths really
// requested are written at the post calls, and the create's ends in a slash.
constexpr std::string_view kCreateLabel = "POST /shipping/parcels";
constexpr std::string_view kSearchLabel = "POST /shipping/parcels/_search";

// Rounds to whole millimetres with a floor of 1: 12.34 cm gives 123.4 and so 123.0, while 0.04 cm
// rounds to 0 and is raised to 1.0. Zero and negative sizes end at 1.0 as well.
double millimetres(double centimetres) {
  const double value = std::round(centimetres * 10.0);
  // NaN needs its own exit: every comparison with it is false, so std::max(value, 1.0) would hand
  // the NaN back.
  if (std::isnan(value)) return 1.0;
  return std::max(value, 1.0);
}

nlohmann::json length_value(double centimetres) {
  const double value = millimetres(centimetres);
  // Only positive infinity gets here, since the floor has already turned the negative one into
  // 1.0. JSON has no number for it, so null is sent.
  if (std::isinf(value)) return nullptr;
  return value;
}

// Rounds to whole grams and keeps the result within int64 and at 10 or more: 1.2346 kg gives 1235,
// 0.004 kg gives 4 and so 10.
std::int64_t grams(double kilograms) {
  const double value = std::round(kilograms * 1000.0);
  std::int64_t whole = 0;
  // The three range branches come before the cast because converting NaN or an out-of-range double
  // to an integer is undefined behaviour.
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(value);
  }
  // NaN (set to 0 above), zero and negative weights all leave here as 10.
  return std::max<std::int64_t>(whole, 10);
}

// Looks a member up without throwing: null for a non-object or a missing name. A member whose
// value is JSON null still gives a pointer. The pointer leads into `object`, so it lasts only as
// long as that value does.
const nlohmann::json* parcel_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Takes texts only: a number, a null or an object counts as absent. The type check must come
// first, as get<std::string> throws on any other type.
std::optional<std::string> parcel_text(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = parcel_member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Parcel marks a missing tracking number with an empty text, the journal and the shipment draft
// with an absent value. This turns the first form into the second.
std::optional<std::string> parcel_non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

AppError parcel_failure(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return app_error_from_message(erli_fill(pattern, values));
}

// The parcel as the call knows it.
struct Parcel {
  std::string id;
  // Stays when Erli's answer carries no status as a text.
  std::string status = "created";
  std::string tracking_number;
};

using Attempt = PendingShipment;
using Found = paid::Outcome<Parcel>;

// The order's journal key. Rows written before it was the order alone carry
// "order:{orderDbId}:{digest of the account and body}"; they are found by
// the order all the same.
std::string order_request_key(std::int64_t order_db_id) { return "order:" + std::to_string(order_db_id); }

// An attempt whose parcel Erli named: nothing to ask, only to finish.
bool parcel_known(const Attempt& attempt) {
  // The state alone is not enough. A row past 'sending' that holds no id cannot be followed, so
  // resolve treats it like a create in doubt and searches the order's parcels.
  return attempt.state != PendingState::Sending && attempt.external_shipment_id &&
         !attempt.external_shipment_id->empty();
}

// A failure after Erli made the parcel: the seller is told it exists and
// that the same action finishes it rather than making another.
AppError parcel_exists(AppError error, std::string_view notice) {
  // A notice set nearer to the failure is more exact and is kept; this one only fills a gap.
  if (error.notice.empty()) error.notice = std::string(notice);
  return error;
}

// The same for a whole Result: a success passes through untouched, so a step can be wrapped
// directly inside TRY.
template <class T>
Result<T> parcel_exists(Result<T> result, std::string_view notice) {
  if (!result) return fail(parcel_exists(std::move(result).error(), notice));
  return result;
}

// What all steps of one create share. The first six members are references to the caller's
// objects, so a Call must not outlive create_erli_parcel; the owner, key, headers and body are its
// own copies.
struct Call {
  Database& database;
  const ErliServices& services;
  const HttpClient& client;
  const std::filesystem::path& data_dir;
  const CreateErliParcelRequest& request;
  Clock& clock;
  std::string owner;
  std::string key;
  std::vector<HttpHeader> headers;
  std::string body;  // the parcel body, compact

  std::string now() const { return format_rfc3339_utc(clock.now_utc()); }

  // One journal step under the lock.
  template <class T>
  Result<T> journal(const std::function<SqlResult<T>(sqlite3*)>& work) const {
    // The locked connection lives until this function returns, so `work` must stay a short local
    // step: no request and no wait inside it.
    auto locked = TRY(db_lock_connection(database, kParcelLockEvent));
    auto result = work(locked.connection);
    if (!result) return fail(app_error_from_sqlite(kJournalEvent, std::move(result).error()));
    // A void result holds no value to move out, so the two cases need separate returns.
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  // Removes the row by the attempt's own key, not by a freshly built one, so that a row written
  // under the older key form is removed too.
  Status forget(const Attempt& attempt) const {
    return journal<void>([&](sqlite3* connection) {
      return shipments::pending_shipment_remove(connection, owner, kParcelProvider, attempt.request_key);
    });
  }

  // Fails only when no answer came. An answer with an error status is returned like any other, and
  // each caller judges the status for itself. `path` must begin with a slash, since it is simply
  // appended to the base.
  std::expected<HttpResponse, HttpError> post(std::string_view path, const std::string& payload) const {
    HttpRequest http;
    http.method = "POST";
    http.url = services.api_base + std::string(path);
    http.headers = headers;
    http.body = payload;
    return client.send(http);
  }

  // The order's open attempt, under any key: one whose parcel is known
  // comes first (it is only finished), then one whose create is in doubt.
  Result<std::optional<Attempt>> unresolved() const {
    // The rows are copied out under the lock and chosen from after it is released.
    auto rows = TRY(journal<std::vector<Attempt>>([&](sqlite3* connection) {
      return shipments::pending_shipments_of_order(connection, owner, kParcelProvider, request.order_db_id);
    }));
    // Every row is looked at for a known parcel before the first one is taken as a fallback. With
    // rows A (in doubt) and B (parcel named), B is returned although A comes first.
    for (auto& row : rows) {
      if (parcel_known(row)) return std::optional<Attempt>(std::move(row));
    }
    if (rows.empty()) return std::optional<Attempt>();
    return std::optional<Attempt>(std::move(rows.front()));
  }

  // What became of an attempt: a known parcel is followed; for a create in
  // doubt the order's parcels are listed at Erli and one not recorded here
  // is the attempt's (none: Erli made nothing); a list that cannot be had
  // tells nothing.
  Result<Found> resolve(const Attempt& attempt) const {
    // No request is made on this path: the journal already holds what finish needs, and finish
    // does its own search for the waybill.
    if (parcel_known(attempt)) {
      Parcel parcel;
      parcel.id = *attempt.external_shipment_id;
      // The parcel has no service of its own: the column keeps Erli's status.
      parcel.status = attempt.service.value_or("created");
      parcel.tracking_number = attempt.tracking_number.value_or("");
      app_log("INFO", kTarget,
              "follow parcel_id=" + parcel.id + " state=" + std::string(shipments::pending_state_text(attempt.state)));
      return Found::of_made(std::move(parcel));
    }
    // A create in doubt left no parcel id behind, so the search can only go by Erli's order id.
    auto response = post("/shipping/parcels/_search", erli_parcel_search_body(request.order_id).dump());
    // Up to the walk through the list, every failure is answered with unknown, never with nothing
    // made: taking a failed search for an empty one would let a second paid parcel be created.
    if (!response) return Found::unknown(erli_fill("ERLI parcels search: {}", {response.error().display()}));
    if (response->status < 200 || response->status > 299) {
      erli_report_auth_failure(services, request.account, kSearchLabel, response->status, response->body);
      return Found::unknown(
          erli_fill("ERLI parcels search {} : {}", {std::to_string(response->status), response->body}));
    }
    nlohmann::json list;
    try {
      list = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
      return Found::unknown(erli_fill("parse parcels search: {} | {}", {error.what(), response->body}));
    }
    // An empty array is a real answer and leads to nothing made below; any other JSON type says
    // nothing about the parcels.
    if (!list.is_array()) return Found::unknown("parcels search answered no list: " + response->body);
    for (const auto& element : list) {
      if (!element.is_object()) continue;
      std::string id = erli_id_text(parcel_member(element, "id"));
      if (id.empty()) continue;
      // A database failure ends the call here instead of counting the parcel as recorded or not,
      // since either guess could lose it or take the wrong one.
      const bool recorded = TRY(journal<bool>([&](sqlite3* connection) {
        return shipments::shipment_is_recorded(connection, owner, kParcelProvider, id);
      }));
      // Recorded parcels belong to earlier, finished creates. If Erli lists 71 and 72 and 71 is
      // recorded here, 72 is taken as this attempt's parcel.
      if (recorded) continue;
      Parcel parcel;
      parcel.id = std::move(id);
      if (auto status = parcel_text(element, "status")) parcel.status = *status;
      // The lookup goes through erli_find_parcel because the number may stand on the element or
      // under its "shipping". A waybill found on the way is not used; finish searches for it
      // again.
      if (auto found = erli_find_parcel(list, parcel.id); found && found->tracking_number)
        parcel.tracking_number = *found->tracking_number;
      app_log("INFO", kTarget,
              "followed parcel_id=" + parcel.id + " order_db_id=" + std::to_string(request.order_db_id));
      return Found::of_made(std::move(parcel));
    }
    // Reached only after the whole list was walked and held no unrecorded parcel with an id.
    return Found::nothing_made_quietly("no parcel of order " + request.order_id + " at Erli beyond the recorded ones");
  }

  // The intent, written before the create goes out.
  Result<Attempt> begin() const {
    // The returned attempt carries the key the row was written under, and the later journal steps
    // address the row by it. The body stored is the very text that send posts.
    Attempt attempt;
    attempt.request_key = order_request_key(request.order_db_id);
    attempt.order_db_id = request.order_db_id;
    attempt.reference = request.order_id;
    attempt.request_body = body;
    TRY(journal<void>([&](sqlite3* connection) {
      return shipments::pending_shipment_begin(connection, owner, kParcelProvider, attempt, now());
    }));
    return attempt;
  }

  // The create. Only a refusal that surely made nothing (a connection never
  // made, a 4xx, a parcel refused with "errors") is nothing made; any other
  // answer without the parcel's id leaves the attempt in doubt.
  Result<Found> send(const Attempt&) const {
    // The attempt is not needed here: `body` was serialised once for the whole call, so what goes
    // out equals what the journal holds.
    auto response = post("/shipping/parcels/", body);
    if (!response) {
      // Without a connection the request cannot have reached Erli. Other transport errors may come
      // after Erli has received it, so they prove nothing.
      if (response.error().kind == HttpErrorKind::Connect)
        return Found::nothing_made(parcel_failure("ERLI parcels: {}", {response.error().display()}));
      return Found::unknown(erli_fill("ERLI parcels: {}", {response.error().display()}));
    }
    if (response->status < 200 || response->status > 299) {
      erli_report_auth_failure(services, request.account, kCreateLabel, response->status, response->body);
      // A 422 or a 401 closes the attempt as refused, while a 503 or a redirect leaves it in
      // doubt, as the parcel may exist behind it.
      if (response->status >= 400 && response->status <= 499)
        return Found::nothing_made(
            parcel_failure("ERLI parcels {} : {}", {std::to_string(response->status), response->body}));
      return Found::unknown(erli_fill("ERLI parcels {} : {}", {std::to_string(response->status), response->body}));
    }
    nlohmann::json reply;
    try {
      reply = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
      return Found::unknown(erli_fill("parse parcels: {} | {}", {error.what(), response->body}));
    }
    // The request holds one parcel, so only the first element of the answer is read. A success
    // status without any element does not show that nothing was made.
    if (!reply.is_array() || reply.empty()) return Found::unknown("ERLI nie zwróciło utworzonej paczki");
    const nlohmann::json& created = reply[0];
    // The errors are read before the id, so a refusal is seen even where the element also has an
    // id. An empty "errors" list is no refusal.
    if (const nlohmann::json* errors = parcel_member(created, "errors");
        errors && errors->is_array() && !errors->empty()) {
      std::string joined;
      for (const auto& error : *errors) {
        std::optional<std::string> message;
        // An entry may be a text or an object with a "message"; others are skipped. For example
        // "a", {"message": "b"} and 5 join to "a; b".
        if (error.is_string())
          message = error.get<std::string>();
        else
          message = parcel_text(error, "message");
        if (!message) continue;
        if (!joined.empty()) joined += "; ";
        joined += *message;
      }
      // When no entry gives readable words, the raw errors and the full answer are shown instead.
      // The replace handler keeps dump from throwing on invalid UTF-8.
      if (!joined.empty()) return Found::nothing_made(parcel_failure("ERLI paczka: {}", {joined}));
      return Found::nothing_made(
          parcel_failure("ERLI paczka (surowy błąd): {} | pełna odpowiedź: {}",
                         {errors->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), response->body}));
    }
    Parcel parcel;
    parcel.id = erli_id_text(parcel_member(created, "id"));
    // Without an id nothing can be followed: the order's parcels tell.
    if (parcel.id.empty()) return Found::unknown("external shipment id is empty: " + response->body);
    // The tracking number is not read from this answer; the searches in finish bring it.
    if (auto status = parcel_text(created, "status")) parcel.status = *status;
    return Found::of_made(std::move(parcel));
  }

  // One search while waiting: nothing yet, or what the parcel's element
  // says; only a refused key fails.
  Result<std::optional<ErliParcelFind>> search_once(const std::string& parcel_id) const {
    // A lost connection, a server error or an unreadable answer counts as "not yet", because the
    // loop in finish asks again and the parcel already exists.
    auto response = post("/shipping/parcels/_search", erli_parcel_search_body(request.order_id).dump());
    if (!response) return std::optional<ErliParcelFind>();
    // A refused key ends the wait at once instead of using up the remaining searches.
    if (response->status == 401 || response->status == 403) {
      erli_report_auth_failure(services, request.account, kSearchLabel, response->status, response->body);
      return fail(parcel_failure("ERLI parcels search {} : {}", {std::to_string(response->status), response->body}));
    }
    if (response->status < 200 || response->status > 299) return std::optional<ErliParcelFind>();
    nlohmann::json list;
    try {
      list = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception&) {
      return std::optional<ErliParcelFind>();
    }
    return erli_find_parcel(list, parcel_id);
  }

  // The waybill's bytes, or none. The key goes only to the configured
  // base's origin.
  std::optional<std::string> fetch_label(const std::string& address) const {
    // The first try carries no key, whatever the address. Only when it fails, and the address has
    // the API's origin, is the request repeated with the key.
    HttpRequest plain;
    plain.url = address;
    auto response = client.send(plain);
    if (response && response->status >= 200 && response->status <= 299) return std::move(response->body);
    if (!erli_same_origin(services.api_base, address)) {
      app_log("WARN", kTarget,
              "label_without_key order_db_id=" + std::to_string(request.order_db_id) +
                  " detail=the waybill address is not the Erli API's");
      return std::nullopt;
    }
    HttpRequest authorised;
    authorised.url = address;
    authorised.headers.push_back({"Authorization", "Bearer " + key});
    auto again = client.send(authorised);
    if (again && again->status >= 200 && again->status <= 299) return std::move(again->body);
    // No bytes is not an error for finish: it returns the recorded parcel with an empty label path
    // and leaves the row open.
    return std::nullopt;
  }

  // finish calls this twice for one parcel, first without a label and then with its path, and once
  // more for a row that was already recorded. The parcel id ties these calls together.
  Status record(const Parcel& parcel, std::optional<std::string> label_path) const {
    shipments::ShipmentDraft draft;
    draft.external_shipment_id = parcel.id;
    draft.tracking_number = parcel_non_empty(parcel.tracking_number);
    draft.label_path = std::move(label_path);
    draft.external_status = parcel.status;
    // The local status is always Created; Erli's own word goes into external_status beside it.
    draft.status = shipments::ShipmentStatus::Created;
    auto record = TRY(shipments::shipment_from_adapter(std::string(kParcelProvider), std::move(draft),
                                                       {"erli", owner, request.order_db_id}));
    auto locked = TRY(db_lock_connection(database, kParcelLockEvent));
    return shipments::shipment_repository_record(locked.connection, owner, std::move(record), clock.now_utc());
  }

  // The parcel Erli made, for an attempt just sent or found: its id kept,
  // its waybill awaited, the shipment recorded (before the label), the
  // label saved; the attempt goes once the label is saved. Every failure
  // here leaves a parcel that the order's next call finishes.
  Result<CreateErliParcelResult> finish(const Attempt& attempt, Parcel parcel) const {
    const std::string& request_key = attempt.request_key;
    // Holds for an attempt just sent and for one found by the search. The id must be stored before
    // the wait below, so that a process killed during it leaves a row that names its parcel.
    if (attempt.state == PendingState::Sending) {
      TRY(parcel_exists(journal<void>([&](sqlite3* connection) {
                          return shipments::pending_shipment_mark_created(
                              connection, owner, kParcelProvider, request_key, parcel.id,
                              parcel_non_empty(parcel.tracking_number), parcel.status, now());
                        }),
                        kParcelUnfinished));
    }

    // The waybill, searched for every 1.5 s up to 30 s from here.
    std::optional<std::string> waybill;
    // Measured on the monotonic clock, so a change of the wall clock neither shortens nor
    // stretches the wait.
    const MonoTime deadline = clock.now_monotonic() + kWaybillDeadline;
    // Sleeps first and tests the deadline last, so at least one search is made. If searches took
    // no time, the one at 30.0 s would not yet be past the deadline and the 21st, at 31.5 s, would
    // be the last.
    for (;;) {
      clock.sleep_for(kWaybillInterval);
      auto find = TRY(parcel_exists(search_once(parcel.id), kParcelUnfinished));
      if (find) {
        // Written to the journal only when the number changes, not on every search. It is noted at
        // once, so it is kept even if the waybill never comes.
        if (find->tracking_number && *find->tracking_number != parcel.tracking_number) {
          parcel.tracking_number = *find->tracking_number;
          TRY(parcel_exists(journal<void>([&](sqlite3* connection) {
                              return shipments::pending_shipment_note(connection, owner, kParcelProvider, request_key,
                                                                      parcel_non_empty(parcel.tracking_number),
                                                                      parcel.status, now());
                            }),
                            kParcelUnfinished));
        }
        if (find->waybill) {
          waybill = find->waybill;
          break;
        }
      }
      // Running out of time is not a failure: the parcel is recorded below without a label.
      if (clock.now_monotonic() > deadline) break;
    }

    TRY(parcel_exists(record(parcel, std::nullopt), kParcelUnfinished));
    // `attempt` still has the state it was read with, so a row that was 'sending' or 'created' is
    // marked here, and only one that was already 'recorded' is skipped.
    if (attempt.state != PendingState::Recorded) {
      TRY(parcel_exists(journal<void>([&](sqlite3* connection) {
                          return shipments::pending_shipment_mark_recorded(connection, owner, kParcelProvider,
                                                                           request_key, now());
                        }),
                        kParcelUnfinished));
    }
    // The two returns below are successes with an empty label path, and they leave the journal row
    // in place.
    CreateErliParcelResult result{parcel.id, parcel.status, parcel.tracking_number, ""};
    if (!waybill) return result;  // the order's next call waits for it anew
    auto bytes = fetch_label(*waybill);
    if (!bytes) return result;
    // From here on the shipment is recorded and only the label can be missing, hence the other
    // notice.
    const std::filesystem::path folder =
        TRY(parcel_exists(shipments::shipment_labels_dir(data_dir), kParcelLabelNotSaved));
    // The name is built from the order and parcel ids alone, so a repeated finish asks for the
    // same one.
    auto written = inpost::label_file_write(folder, erli_label_file_name(request.order_id, parcel.id), *bytes);
    if (!written)
      return fail(parcel_exists(
          AppError::shipment("erli.shipments.label_write", "label of parcel " + parcel.id + " not saved (" +
                                                               written.error().text + "); the parcel is recorded"),
          kParcelLabelNotSaved));
    result.label_path = written->string();
    // The path is recorded before the row is removed. In the other order, a failure between the
    // two would leave a saved label that no later call would link to the shipment.
    TRY(parcel_exists(record(parcel, result.label_path), kParcelLabelNotSaved));
    TRY_STATUS(forget(attempt));
    return result;
  }
};

// The owner, once `order_db_id` is checked to be the owner's Erli order
// `order_id` (nothing is sent for another row).
Result<std::string> parcel_order_owner(Database& database, const CreateErliParcelRequest& request) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  // The lock is held until this function returns, which is before the first request goes out.
  auto held = TRY(db_lock_connection(database, kParcelLockEvent));
  auto binding = TRY(shipments::order_binding_load(held.connection, *owner, request.order_db_id));
  if (!binding)
    return fail(AppError::shipment("shipment.repository.order_scope",
                                   "order " + std::to_string(request.order_db_id) + " is not the owner's"));
  if (binding->marketplace != "erli")
    return fail(AppError::shipment("shipment.repository.platform_mismatch",
                                   "order platform=" + binding->marketplace + ", shipment platform=erli"));
  // The local row and the order id come separately in the request. Without this comparison, a
  // parcel bought for one Erli order could be recorded against another.
  if (binding->external_order_id != request.order_id)
    return fail(AppError::shipment("erli.order.order_mismatch", "request order=" + request.order_id +
                                                                    ", stored order=" + binding->external_order_id));
  return std::move(*owner);
}

}  // namespace

// All four entries are written each time; a missing tracking number or label goes out as an empty
// text.
void write_create_erli_parcel_result_json(const CreateErliParcelResult& result, json::ReplyWriter& out) {
  out.begin_object();
  json::json_map_entry_str(out, "parcelId", result.parcel_id);
  json::json_map_entry_str(out, "status", result.status);
  json::json_map_entry_str(out, "trackingNumber", result.tracking_number);
  json::json_map_entry_str(out, "labelPath", result.label_path);
  out.end_object();
}

nlohmann::json erli_parcel_body(const CreateErliParcelRequest& request) {
  nlohmann::json shipping = {{"typeId", request.shipping_type_id}};
  // Without a posting point the member is left out, not sent as null.
  if (request.posting_point_id) shipping["postingPointId"] = *request.posting_point_id;
  nlohmann::json parcel = {{"orderId", request.order_id},
                           {"dimensions",
                            {{"width", length_value(request.width_cm)},
                             {"height", length_value(request.height_cm)},
                             {"length", length_value(request.length_cm)},
                             {"weight", grams(request.weight_kg)}}},
                           {"shipping", std::move(shipping)}};
  // Erli takes a list of parcels, here always of one, which is why send reads only the first
  // element of the answer. A parcel of 20 cm width and 1.5 kg is sent with width 200.0 and weight
  // 1500.
  return nlohmann::json::array({std::move(parcel)});
}

nlohmann::json erli_parcel_search_body(std::string_view order_id) {
  // nlohmann::json makes an object of a braced list when each of its elements is a pair that
  // starts with a text, so both levels here become objects, not arrays.
  return {{"filter", {{"field", "orderId"}, {"operator", "="}, {"value", std::string(order_id)}}}};
}

// Brings ids of either JSON type to one form, so they can be compared and stored as text: the
// number 123 and the text "123" both give 123.
std::string erli_id_text(const nlohmann::json* id) {
  if (!id) return {};
  std::string text = id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::size_t first = text.find_first_not_of('"');
  // An empty text dumps as two quotes and nothing else, which counts as no id.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

std::optional<ErliParcelFind> erli_find_parcel(const nlohmann::json& list, std::string_view parcel_id) {
  // An empty id is turned away at once, since it would otherwise match an element whose own id is
  // empty.
  if (!list.is_array() || parcel_id.empty()) return std::nullopt;
  const nlohmann::json* picked = nullptr;
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    const nlohmann::json* id = parcel_member(element, "id");
    if (id && erli_id_text(id) == parcel_id) {
      picked = &element;
      break;
    }
  }
  // No element of this parcel: nothing yet (another parcel of the order
  // has another waybill).
  if (!picked) return std::nullopt;
  ErliParcelFind find;
  const nlohmann::json* shipping = parcel_member(*picked, "shipping");
  // Waybills under "shipping" win whenever that member exists, even if it is not a list; the
  // element's own are read only when it does not.
  const nlohmann::json* waybills = shipping && shipping->is_object() && shipping->contains("waybills")
                                       ? parcel_member(*shipping, "waybills")
                                       : parcel_member(*picked, "waybills");
  if (waybills && waybills->is_array()) {
    for (const auto& waybill : *waybills) {
      if (!waybill.is_string()) continue;
      find.waybill = waybill.get<std::string>();
      break;
    }
  }
  const nlohmann::json* tracking = parcel_member(*picked, "trackingNumber");
  // Here the order is the reverse of the waybills': the element's own number comes first. If it is
  // present but not a text, "shipping" is not tried.
  if (!tracking && shipping) tracking = parcel_member(*shipping, "trackingNumber");
  if (tracking && tracking->is_string()) find.tracking_number = tracking->get<std::string>();
  // Both fields may be empty: the parcel is listed but has no waybill yet. The loop in finish goes
  // on waiting then, just as when the parcel is not listed.
  return find;
}

std::string erli_label_file_name(std::string_view order_id, std::string_view parcel_id) {
  return inpost::label_file_name("erli_", std::string(order_id) + "_" + std::string(parcel_id), ".pdf");
}

Result<CreateErliParcelResult> create_erli_parcel(Database& database, const ErliServices& services,
                                                  const std::filesystem::path& data_dir, const HttpClient& client,
                                                  const CreateErliParcelRequest& request) {
  Clock& clock = clock_or_system(services.clock);
  // The order is checked before the key is fetched and the headers are built, so a wrong order
  // fails before anything of the account is touched.
  std::string owner = TRY(parcel_order_owner(database, request));
  std::string key = TRY(erli_command_key(services, request.account));
  std::vector<HttpHeader> headers = TRY(erli_command_headers(key));
  // The values are matched to Call's members by position, so the two must keep the same order. The
  // body is serialised here, once, for both the journal and the request.
  const Call call{database, services, client, data_dir, request,
                  clock,    owner,    key,    headers,  erli_parcel_body(request).dump()};

  // The steps are handed over as callbacks, and paid_create_run decides which of them run. They
  // refer to `call` and the locals here, so `road` must not be kept beyond this function.
  paid::Road<Attempt, Parcel, CreateErliParcelResult> road;
  road.good = paid::Good::Shipment;
  road.platform = paid::Platform::Erli;
  // Built from the owner and the order only, not from the parcel's size or service, so a retry
  // with other choices meets the same open attempt.
  road.subject = paid::order_subject(owner, request.order_db_id);
  road.unresolved = [&] { return call.unresolved(); };
  road.resolve = [&](const Attempt& attempt) { return call.resolve(attempt); };
  road.record = [&](const Attempt& attempt, Parcel parcel) { return call.finish(attempt, std::move(parcel)); };
  road.close = [&](const Attempt& attempt) { return call.forget(attempt); };
  road.begin = [&] { return call.begin(); };
  road.send = [&](const Attempt& attempt) { return call.send(attempt); };
  return paid::paid_create_run(road);
}

Result<nlohmann::json> get_erli_posting_points(const ErliServices& services, const HttpClient& client,
                                               std::string_view account) {
  ErliRequest request;
  request.path = "/shipping/postingPoints";
  const ErliReply reply =
      TRY(erli_command_request(services, client, account, request,
                               erli_request_texts("GET /shipping/postingPoints", "ERLI postingPoints: {}",
                                                  "ERLI postingPoints {} : {}", "parse postingPoints: {}")));
  // A failed request or unreadable JSON has already returned as an error above; only a readable
  // answer of another type becomes an empty list.
  if (!reply.json.is_array()) return nlohmann::json::array();
  return reply.json;
}

}  // namespace kx::erli
