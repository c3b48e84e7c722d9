// integrations/inpost_shipx/shipment_flow.cpp
//
// See shipment_flow.h for the steps and the rules (a) to (d). The run is a
// paid::Road: `unresolved` reads the journal row of the request key,
// `resolve` asks ShipX about it, `begin` writes it, `send` posts the create
// and `record` finishes a shipment ShipX made (poll, record, label).

#include "integrations/inpost_shipx/shipment_flow.h"

#include <charconv>
#include <utility>

#include "db/database.h"
#include "db/sqlite_error.h"
#include "domain/shipments/pending_shipments.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/inpost_common/label_file.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/unicode.h"

namespace kx::shipx {
namespace {

using shipments::PendingShipment;
using shipments::PendingState;
using Outcome = paid::Outcome<ShipxShipment>;

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";
constexpr std::string_view kPendingEvent = "inpost_shipx.shipments.pending";
constexpr std::string_view kRecordLockEvent = "inpost_shipx.shipments.append.database_lock";

bool is_refused(std::string_view status) { return status == "error" || status == "canceled"; }

// One local step under the Database lock; a SQLite failure is kind Database
// under the pending event.
template <class T>
Result<T> local(Database& database, std::string_view event, const std::function<SqlResult<T>(sqlite3*)>& work) {
  auto locked = database.lock();
  if (locked.poisoned()) {
    locked.guard.release();
    return fail(app_error_from_message(kPoisoned));
  }
  auto result = work(locked.connection);
  if (!result) return fail(app_error_from_sqlite(event, std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// What a request gave short of a 2xx reply.
struct Failure {
  std::string text;       // the texts' failure
  long status = 0;        // the reply's status; 0 without a reply
  bool not_sent = false;  // surely nothing reached ShipX: no connection, or a token no header can carry
  // The kind of the step's failure when it knew one (a token no header can
  // carry); none: the text is a message.
  std::optional<AppErrorKey> told;
};

AppError failure_error(Failure failure) {
  return app_error_from_step(StepError{StepFailure::Failed, std::move(failure.text), 0, failure.told});
}
using Answer = std::expected<HttpResponse, Failure>;

struct Run {
  Database& database;
  const ShipxSession& session;
  const ShipxShipmentPlan& plan;
  const ShipxFlowTexts& texts;
  const std::string provider{kProviderShipx};

  std::string now() const { return format_rfc3339_utc(session.clock.now_utc()); }

  // A failure after ShipX made the shipment: the seller is told it exists.
  AppError made(AppError error) const {
    error.notice = shipx_made_code(plan.good);
    return error;
  }
  template <class T>
  Result<T> made(Result<T> result) const {
    if (!result) return fail(made(std::move(result).error()));
    return result;
  }

  // A 2xx reply, or the texts' failure: a send failure or a status (after
  // the 401/403 report).
  Answer request(std::string_view method, const std::string& path, std::optional<std::string_view> body,
                 const std::string& send_text, const std::string& status_text, std::string_view label) const {
    auto sent = shipx_send(session.client, session.api_base, session.token, method, path, body);
    if (!sent) {
      StepError error = std::move(sent).error();
      return std::unexpected(Failure{std::move(error.text), 0, true, error.told});
    }
    if (!*sent) {
      const HttpError& error = sent->error();
      return std::unexpected(Failure{fill_text(send_text, {error.display()}), 0, error.kind == HttpErrorKind::Connect});
    }
    if ((*sent)->status < 200 || (*sent)->status > 299) {
      const HttpResponse& response = **sent;
      if (session.report_auth) session.report_auth(label, response.status, response.body);
      return std::unexpected(
          Failure{fill_text(status_text, {std::to_string(response.status), response.body}), response.status, false});
    }
    return std::move(**sent);
  }

  // One status poll.
  Result<ShipxShipment> poll(const std::string& id_text) const {
    auto response =
        request("GET", "/v1/shipments/" + id_text, std::nullopt, texts.status_send, texts.status_status, kLabelStatus);
    if (!response) return fail(failure_error(std::move(response).error()));
    auto polled = json::from_bytes<ShipxShipment>(response->body);
    if (!polled) return fail(app_error_from_message(fill_text(texts.status_parse, {polled.error()})));
    return std::move(*polled);
  }

  Result<std::optional<PendingShipment>> load() const {
    return local<std::optional<PendingShipment>>(database, kPendingEvent, [&](sqlite3* connection) {
      return shipments::pending_shipment_load(connection, plan.owner, provider, plan.request_key);
    });
  }
  Status write(const std::function<SqlStatus(sqlite3*)>& work) const {
    return local<void>(database, kPendingEvent, work);
  }
  Status forget() const {
    return write([&](sqlite3* connection) {
      return shipments::pending_shipment_remove(connection, plan.owner, provider, plan.request_key);
    });
  }

  // A 'sending' row: the newest shipment of its reference not yet recorded
  // here (nor used by the caller) is the one its create made.
  Result<Outcome> look_up(const PendingShipment& attempt) const {
    std::string path = "/v1/organizations/" + percent_encode_url_component(session.organization_id) +
                       "/shipments?reference=" + percent_encode_url_component(attempt.reference);
    auto response = request("GET", path, std::nullopt, texts.lookup_send, texts.lookup_status, kLabelLookup);
    if (!response) return Outcome::unknown(std::move(response).error().text);
    auto list = json::from_bytes<ShipxShipmentList>(response->body);
    if (!list) return Outcome::unknown(fill_text(texts.lookup_parse, {list.error()}));
    std::optional<ShipxShipment> newest;
    for (const auto& item : list->items) {
      if (newest && item.id <= newest->id) continue;
      bool recorded = TRY(local<bool>(database, kPendingEvent, [&](sqlite3* connection) {
        return shipments::shipment_is_recorded(connection, plan.owner, provider, std::to_string(item.id));
      }));
      if (!recorded && plan.already_used) recorded = plan.already_used(item.id);
      if (!recorded) newest = item;
    }
    if (!newest) return Outcome::nothing_made_quietly("no shipment of reference " + attempt.reference + " at ShipX");
    newest->status.reset();  // a list's status is not the poll's: the poll asks at once
    return Outcome::of_made(std::move(*newest));
  }

  Result<Outcome> resolve(const PendingShipment& attempt) const {
    std::int64_t id = 0;
    const std::string stored = attempt.external_shipment_id.value_or("");
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), id);
    // Without a readable id the row is asked about as a create of unknown outcome.
    if (attempt.state == PendingState::Sending || error != std::errc() || end != stored.data() + stored.size())
      return look_up(attempt);
    ShipxShipment known{id, std::nullopt, attempt.tracking_number, attempt.service};
    if (attempt.state == PendingState::Recorded) return Outcome::of_made(std::move(known));
    auto polled = poll(stored);
    if (!polled) {
      // ShipX gave this id: the shipment exists, whatever the asking gave.
      Outcome unknown = Outcome::unknown(polled.error().detail);
      unknown.error = made(std::move(polled).error());
      return unknown;
    }
    const std::string status = polled->status.value_or("");
    if (is_refused(status)) return Outcome::nothing_made_quietly("ShipX shipment " + stored + " is " + status);
    if (polled->tracking_number) known.tracking_number = polled->tracking_number;
    if (polled->service) known.service = polled->service;
    known.status = status;
    return Outcome::of_made(std::move(known));
  }

  Result<PendingShipment> begin() const {
    PendingShipment pending;
    pending.request_key = plan.request_key;
    pending.order_db_id = plan.order_db_id;
    pending.reference = plan.reference;
    pending.request_body = plan.body.dump();
    TRY(write([&](sqlite3* connection) {
      return shipments::pending_shipment_begin(connection, plan.owner, provider, pending, now());
    }));
    return pending;
  }

  Result<Outcome> send(const PendingShipment& attempt) const {
    std::string path = "/v1/organizations/" + percent_encode_url_component(session.organization_id) + "/shipments";
    auto response =
        request("POST", path, attempt.request_body, texts.create_send, texts.create_status, texts.create_label);
    if (!response) {
      Failure failure = std::move(response).error();
      // A 4xx refusal made nothing, nor did a request that never left; no
      // reply, a 5xx or anything else may have.
      if (failure.not_sent || (failure.status >= 400 && failure.status <= 499))
        return Outcome::nothing_made(failure_error(std::move(failure)));
      return Outcome::unknown(std::move(failure.text));
    }
    auto created = json::from_bytes<ShipxShipment>(response->body);
    if (!created) return Outcome::unknown(fill_text(texts.create_parse, {created.error()}));
    created->status.reset();  // the create's status is not looked at
    return Outcome::of_made(std::move(*created));
  }

  // The rest of the run for a shipment ShipX made: journalled, polled until
  // ready, recorded, its label saved and stored, the caller told, the row
  // gone. `made.status` is a status reply already had.
  Result<ShipxShipmentDone> finish(const PendingShipment& attempt, ShipxShipment made_one) const {
    ShipxShipmentDone done;
    done.shipment_id = made_one.id;
    done.tracking_number = made_one.tracking_number;
    done.service = made_one.service.value_or("");
    const std::string id_text = std::to_string(done.shipment_id);
    auto note = [&]() -> Status {
      return write([&](sqlite3* connection) {
        return shipments::pending_shipment_note(connection, plan.owner, provider, plan.request_key,
                                                done.tracking_number, done.service, now());
      });
    };

    PendingState state = attempt.state;
    if (state == PendingState::Sending || attempt.external_shipment_id != id_text) {
      TRY(made(write([&](sqlite3* connection) {
        return shipments::pending_shipment_mark_created(
            connection, plan.owner, provider, plan.request_key, id_text, done.tracking_number,
            done.service.empty() ? std::nullopt : std::optional<std::string>(done.service), now());
      })));
      state = PendingState::Created;
    } else if (done.tracking_number != attempt.tracking_number || done.service != attempt.service.value_or("")) {
      TRY(made(note()));
    }

    // The record of the shipment as the register takes it; `label` once saved.
    auto record_of = [&](std::optional<std::string> label) -> Result<shipments::ShipmentRecord> {
      shipments::ShipmentDraft draft;
      draft.external_shipment_id = id_text;
      // The register refuses a blank number; the shipment is recorded without one.
      if (done.tracking_number && !utf8_trim(*done.tracking_number).empty())
        draft.tracking_number = done.tracking_number;
      draft.carrier = "inpost";
      draft.label_path = std::move(label);
      return shipments::shipment_from_adapter(provider, std::move(draft), *plan.record);
    };
    auto store = [&](const shipments::ShipmentRecord& record) -> Status {
      auto locked = database.lock();
      if (locked.poisoned()) {
        locked.guard.release();
        return fail(app_error_new_str(AppErrorKey::Database, kRecordLockEvent, kPoisoned));
      }
      TRY(shipments::shipment_repository_record(locked.connection, plan.owner, record, session.clock.now_utc()));
      return {};
    };

    if (state == PendingState::Created) {
      const MonoTime deadline = session.clock.now_monotonic() + kPollDeadline;
      std::optional<std::string> status = made_one.status;
      while (true) {
        if (!status) {
          auto polled = TRY(made(poll(id_text)));
          status = polled.status.value_or("");
          bool news = (polled.tracking_number && polled.tracking_number != done.tracking_number) ||
                      (polled.service && *polled.service != done.service);
          if (polled.tracking_number) done.tracking_number = polled.tracking_number;
          if (polled.service) done.service = *polled.service;
          if (news) TRY(made(note()));
        }
        if (is_refused(*status)) {
          TRY(forget());  // refused: nothing to pay for
          return fail(app_error_from_message(fill_text(texts.refused, {*status})));
        }
        if (shipx_status_is_ready(*status)) break;
        if (session.clock.now_monotonic() > deadline)
          return fail(made(app_error_from_message(fill_text(texts.timeout, {*status}))));
        session.clock.sleep_for(kPollInterval);
        status.reset();
      }
      if (plan.record) TRY(store(TRY(record_of(std::nullopt))));
      TRY(made(write([&](sqlite3* connection) {
        return shipments::pending_shipment_mark_recorded(connection, plan.owner, provider, plan.request_key, now());
      })));
    }

    // Rule (d): the label comes after the record.
    auto label = request("GET", "/v1/shipments/" + id_text + "/label?format=pdf&type=A6", std::nullopt,
                         texts.label_send, texts.label_status, kLabelLabel);
    if (!label) return fail(made(failure_error(std::move(label).error())));
    auto folder = TRY(made(shipments::shipment_labels_dir(plan.data_dir)));
    auto written = inpost::label_file_write(folder, plan.label_name(done.shipment_id), label->body);
    if (!written) return fail(made(app_error_from_message(fill_text(texts.label_write, {written.error().text}))));
    done.label_path = *written;
    if (plan.record) TRY(store(TRY(record_of(done.label_path.string()))));
    if (plan.store_label) {
      auto stored = plan.store_label(done);
      if (!stored) return fail(made(app_error_from_step(std::move(stored).error())));
    }
    // What the caller tells others about the shipment runs while the pending
    // row still stands: a process killed before it ends runs it again on the
    // retry, which finds the shipment known and makes no new one.
    if (plan.after_label) plan.after_label(done);
    TRY(made(forget()));
    return done;
  }
};

}  // namespace

std::string shipx_made_code(paid::Good good) {
  return good == paid::Good::ReturnLabel ? "err_return_label_made_shipx" : "err_shipment_made_shipx";
}

AppError shipx_failure_before_asking(Database& database, std::string_view owner, std::string_view request_key,
                                     paid::Good good, StepError failure) {
  auto earlier = local<std::optional<PendingShipment>>(database, kPendingEvent, [&](sqlite3* connection) {
    return shipments::pending_shipment_load(connection, owner, kProviderShipx, request_key);
  });
  // No earlier attempt (or none readable, which the read reported): the
  // failure as it came.
  if (!earlier || !*earlier) return app_error_from_step(std::move(failure));
  return paid::unresolved_error(good, paid::Platform::Shipx, std::move(failure.text));
}

bool shipx_status_is_ready(std::string_view status) {
  return status == "confirmed" || status == "dispatched_by_sender" || status == "collected_from_sender" ||
         status == "sent_from_source_branch" || status == "adopted_at_source_branch";
}

Result<ShipxShipmentDone> shipx_run_shipment(Database& database, const ShipxSession& session,
                                             const ShipxShipmentPlan& plan, const ShipxFlowTexts& texts) {
  const Run run{database, session, plan, texts};
  paid::Road<PendingShipment, ShipxShipment, ShipxShipmentDone> road;
  road.good = plan.good;
  road.platform = paid::Platform::Shipx;
  road.subject = plan.subject.empty() ? paid::order_subject(plan.owner, plan.order_db_id) : plan.subject;
  road.held = plan.held;
  road.unresolved = [&] { return run.load(); };
  road.resolve = [&](const PendingShipment& attempt) { return run.resolve(attempt); };
  road.record = [&](const PendingShipment& attempt, ShipxShipment made) {
    return run.finish(attempt, std::move(made));
  };
  road.close = [&](const PendingShipment&) { return run.forget(); };
  road.begin = [&] { return run.begin(); };
  road.send = [&](const PendingShipment& attempt) { return run.send(attempt); };
  return paid::paid_create_run(road);
}

}  // namespace kx::shipx
