// integrations/inpost_shipx/shipment_flow.cpp
//
// See shipment_flow.h for the steps and the rules (a) to (e).

#include "integrations/inpost_shipx/shipment_flow.h"

#include <charconv>
#include <utility>

#include "db/database.h"
#include "db/sqlite_error.h"
#include "domain/shipments/pending_shipments.h"
#include "domain/shipments/shipment_repository.h"
#include "integrations/inpost_common/label_file.h"
#include "support/in_flight.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/unicode.h"

namespace kx::shipx {
namespace {

using shipments::PendingShipment;
using shipments::PendingState;

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";
constexpr std::string_view kPendingEvent = "inpost_shipx.shipments.pending";
constexpr std::string_view kRecordLockEvent = "inpost_shipx.shipments.append.database_lock";

// One local step under the Database lock; a SQLite failure is logged under
// the pending event and travels as the Database code.
template <class T>
StepResult<T> local(Database& database, std::string_view event,
                    const std::function<SqlResult<T>(sqlite3*)>& work) {
  auto locked = database.lock();
  if (locked.poisoned()) {
    locked.guard.release();
    return step_fail(std::string(kPoisoned));
  }
  auto result = work(locked.connection);
  if (!result) return step_fail(shipments::app_error_to_i18n_string(app_error_from_sqlite(event, std::move(result).error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

struct Run {
  Database& database;
  const ShipxSession& session;
  const ShipxShipmentPlan& plan;
  const ShipxFlowTexts& texts;

  std::string now() const { return format_rfc3339_utc(session.clock.now_utc()); }

  // A 2xx reply, or the texts' failure: a send failure (status 0) or a
  // status (after the 401/403 report), the StepError carrying the status.
  StepResult<HttpResponse> request(std::string_view method, const std::string& path,
                                   std::optional<std::string_view> body, const std::string& send_text,
                                   const std::string& status_text, std::string_view label) const {
    auto sent = TRY(shipx_send(session.client, session.api_base, session.token, method, path, body));
    if (!sent) return step_fail(fill_text(send_text, {sent.error().display()}));
    if (sent->status < 200 || sent->status > 299) {
      if (session.report_auth) session.report_auth(label, sent->status, sent->body);
      return step_fail(StepError::of(StepFailure::Failed,
                                     fill_text(status_text, {std::to_string(sent->status), sent->body}),
                                     static_cast<int>(sent->status)));
    }
    return std::move(*sent);
  }

  StepResult<std::optional<PendingShipment>> load() const {
    return local<std::optional<PendingShipment>>(database, kPendingEvent, [&](sqlite3* connection) {
      return shipments::pending_shipment_load(connection, plan.owner, kProviderShipx, plan.request_key);
    });
  }
  StepStatus write(const std::function<SqlStatus(sqlite3*)>& work) const {
    return local<void>(database, kPendingEvent, work);
  }
  StepStatus forget() const {
    return write([&](sqlite3* connection) {
      return shipments::pending_shipment_remove(connection, plan.owner, kProviderShipx, plan.request_key);
    });
  }

  // Rule (b): the newest shipment of the reference not yet recorded here.
  StepResult<std::optional<ShipxShipment>> look_up() const {
    std::string path = "/v1/organizations/" + percent_encode_url_component(session.organization_id) +
                       "/shipments?reference=" + percent_encode_url_component(plan.reference);
    auto response = TRY(request("GET", path, std::nullopt, texts.lookup_send, texts.lookup_status, kLabelLookup));
    auto list = json::from_bytes<ShipxShipmentList>(response.body);
    if (!list) return step_fail(fill_text(texts.lookup_parse, {list.error()}));
    std::optional<ShipxShipment> newest;
    for (const auto& item : list->items) {
      if (newest && item.id <= newest->id) continue;
      bool recorded = TRY(local<bool>(database, kPendingEvent, [&](sqlite3* connection) {
        return shipments::shipment_is_recorded(connection, plan.owner, kProviderShipx, std::to_string(item.id));
      }));
      if (!recorded && plan.already_used) recorded = plan.already_used(item.id);
      if (!recorded) newest = item;
    }
    return newest;
  }

  StepResult<ShipxShipment> create() const {
    PendingShipment pending;
    pending.request_key = plan.request_key;
    pending.order_db_id = plan.order_db_id;
    pending.reference = plan.reference;
    pending.request_body = plan.body.dump();
    TRY(write([&](sqlite3* connection) {
      return shipments::pending_shipment_begin(connection, plan.owner, kProviderShipx, pending, now());
    }));
    std::string path = "/v1/organizations/" + percent_encode_url_component(session.organization_id) + "/shipments";
    auto response = request("POST", path, pending.request_body, texts.create_send, texts.create_status,
                            texts.create_label);
    if (!response) {
      // Rule (c): a 4xx made nothing; no reply or a 5xx may have.
      const int status = response.error().status;
      if (status >= 400 && status <= 499) TRY(forget());
      return step_fail(std::move(response).error());
    }
    auto created = json::from_bytes<ShipxShipment>(response->body);
    if (!created) return step_fail(fill_text(texts.create_parse, {created.error()}));
    return std::move(*created);
  }
};

}  // namespace

bool shipx_status_is_ready(std::string_view status) {
  return status == "confirmed" || status == "dispatched_by_sender" || status == "collected_from_sender" ||
         status == "sent_from_source_branch" || status == "adopted_at_source_branch";
}

StepResult<ShipxShipmentDone> shipx_run_shipment(Database& database, const ShipxSession& session,
                                                 const ShipxShipmentPlan& plan, const ShipxFlowTexts& texts) {
  InFlightClaim claim(plan.owner + '\n' + std::string(kProviderShipx) + '\n' + plan.request_key);
  if (!claim) return step_fail(std::string(kShipmentInProgress));
  const Run run{database, session, plan, texts};
  const std::string provider(kProviderShipx);

  ShipxShipmentDone done;
  PendingState state = PendingState::Sending;
  auto pending = TRY(run.load());
  if (pending && pending->state != PendingState::Sending && pending->external_shipment_id) {
    state = pending->state;
    const std::string& stored = *pending->external_shipment_id;
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), done.shipment_id);
    if (error != std::errc() || end != stored.data() + stored.size())
      return step_fail("pending ShipX shipment id unreadable: " + stored);
    done.tracking_number = pending->tracking_number;
    done.service = pending->service.value_or("");
  } else {
    std::optional<ShipxShipment> shipment;
    if (pending) shipment = TRY(run.look_up());
    if (!shipment) shipment = TRY(run.create());
    done.shipment_id = shipment->id;
    done.tracking_number = shipment->tracking_number;
    done.service = shipment->service.value_or("");
    TRY(run.write([&](sqlite3* connection) {
      return shipments::pending_shipment_mark_created(connection, plan.owner, provider, plan.request_key,
                                                      std::to_string(done.shipment_id), done.tracking_number,
                                                      done.service.empty() ? std::nullopt
                                                                           : std::optional<std::string>(done.service),
                                                      run.now());
    }));
    state = PendingState::Created;
  }
  const std::string id_text = std::to_string(done.shipment_id);

  // The record of the shipment as the register takes it; `label` once saved.
  auto record_of = [&](std::optional<std::string> label) -> StepResult<shipments::ShipmentRecord> {
    shipments::ShipmentDraft draft;
    draft.external_shipment_id = id_text;
    // The register refuses a blank number; the shipment is recorded without one.
    if (done.tracking_number && !utf8_trim(*done.tracking_number).empty())
      draft.tracking_number = done.tracking_number;
    draft.carrier = "inpost";
    draft.label_path = std::move(label);
    auto record = shipments::shipment_from_adapter(provider, std::move(draft), *plan.record);
    if (!record) return step_fail(shipments::app_error_to_i18n_string(std::move(record).error()));
    return std::move(*record);
  };
  auto store = [&](const shipments::ShipmentRecord& record) -> StepStatus {
    auto locked = database.lock();
    if (locked.poisoned()) {
      locked.guard.release();
      return step_fail(shipments::db_lock_poisoned_i18n(kRecordLockEvent));
    }
    auto stored = shipments::shipment_repository_record(locked.connection, plan.owner, record, session.clock.now_utc());
    if (!stored) return step_fail(shipments::app_error_to_i18n_string(std::move(stored).error()));
    return {};
  };

  if (state == PendingState::Created) {
    const MonoTime deadline = session.clock.now_monotonic() + kPollDeadline;
    const std::string path = "/v1/shipments/" + id_text;
    while (true) {
      auto response = TRY(run.request("GET", path, std::nullopt, texts.status_send, texts.status_status, kLabelStatus));
      auto polled = json::from_bytes<ShipxShipment>(response.body);
      if (!polled) return step_fail(fill_text(texts.status_parse, {polled.error()}));
      const std::string status = polled->status.value_or("");
      bool news = (polled->tracking_number && polled->tracking_number != done.tracking_number) ||
                  (polled->service && *polled->service != done.service);
      if (polled->tracking_number) done.tracking_number = polled->tracking_number;
      if (polled->service) done.service = *polled->service;
      if (news) {
        TRY(run.write([&](sqlite3* connection) {
          return shipments::pending_shipment_note(connection, plan.owner, provider, plan.request_key,
                                                  done.tracking_number, done.service, run.now());
        }));
      }
      if (status == "error" || status == "canceled") {
        TRY(run.forget());  // rule (c): refused, nothing to pay for
        return step_fail(fill_text(texts.refused, {status}));
      }
      if (shipx_status_is_ready(status)) break;
      if (session.clock.now_monotonic() > deadline) return step_fail(fill_text(texts.timeout, {status}));
      session.clock.sleep_for(kPollInterval);
    }
    if (plan.record) TRY(store(TRY(record_of(std::nullopt))));
    TRY(run.write([&](sqlite3* connection) {
      return shipments::pending_shipment_mark_recorded(connection, plan.owner, provider, plan.request_key, run.now());
    }));
  }

  // Rule (d): the label comes after the record.
  auto label = TRY(run.request("GET", "/v1/shipments/" + id_text + "/label?format=pdf&type=A6", std::nullopt,
                               texts.label_send, texts.label_status, kLabelLabel));
  auto folder = shipments::shipment_labels_dir(plan.data_dir);
  if (!folder) return step_fail(shipments::app_error_to_i18n_string(std::move(folder).error()));
  auto written = inpost::label_file_write(*folder, plan.label_name(done.shipment_id), label.body);
  if (!written) return step_fail(fill_text(texts.label_write, {written.error()}));
  done.label_path = *written;
  if (plan.record) TRY(store(TRY(record_of(done.label_path.string()))));
  if (plan.store_label) TRY(plan.store_label(done));
  // What the caller tells others about the shipment runs while the pending
  // row still stands: a process killed before it ends runs it again on the
  // retry, which finds the shipment recorded and makes no new one.
  if (plan.after_label) plan.after_label(done);
  TRY(run.forget());
  return done;
}

}  // namespace kx::shipx
