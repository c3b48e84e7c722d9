// integrations/inpost_shipx/shipment_flow.h
//
// One ShipX shipment from the create request to the saved A6 label, shared
// by the shipment command of an Allegro order and the return labels. The
// caller brings the session (token, login, organisation, client, clock), the
// body and its failure texts; the flow brings the order of steps:
//
//   1. create   POST /v1/organizations/{org}/shipments with the body
//   2. poll     GET /v1/shipments/{id} at once, then every 1.5 s while 40 s
//               since the create reply have not passed; "confirmed",
//               "dispatched_by_sender", "collected_from_sender",
//               "sent_from_source_branch", "adopted_at_source_branch" are
//               ready, "error" and "canceled" refused (exact case)
//   3. record   the shipment in `shipments` (when the plan names its order)
//   4. label    GET /v1/shipments/{id}/label?format=pdf&type=A6, saved in the
//               label folder, then set on the record
//
// A shipment the carrier accepted is paid for, so the run follows the one
// rule of support/paid_create.h, journalled in
// domain/shipments/pending_shipments.h under the plan's request key:
//   (a) one run per subject in this process (the order, whatever the
//       provider, or the return case); a second one fails at once with the
//       in-progress words, before any request;
//   (b) a journal row left by an earlier run is resolved before anything is
//       sent, whatever the new body: 'sending' (the create's outcome is
//       unknown: no reply, a 5xx, an unreadable reply, a killed process) by
//       asking ShipX for the organisation's shipments of the row's reference
//       and taking the newest one not recorded locally (nor used by the
//       caller, `already_used`); 'created' by asking the shipment's status;
//       'recorded' is known. A shipment found is finished (polled, recorded,
//       its label saved) and answered; none found, or a status "error" or
//       "canceled", closes the row and the new create goes; a failed asking
//       answers the unresolved words for ShipX and the next run asks again;
//   (c) the row is written ('sending') before the create goes out; a 4xx or
//       a connection that was never made closes it (nothing was made), any
//       other failure leaves it for (b);
//   (d) the shipment is recorded before the label is fetched; from the
//       create's reply on, a failure (a poll, the deadline, the label, its
//       file, the caller's store) leaves the row and answers
//       shipx_made_code: the shipment exists and the next run fetches its
//       label without a second one. The register's own refusals keep their
//       codes; a status "error" or "canceled" closes the row (refused).
// The Database lock is taken for each local step only, never across a
// request or the wait between polls.
//
// A command body runs, in this order: its owner, its run of the subject
// (paid::SubjectRun, handed to the plan), shipx_owner_token, a client from
// integration_http_client, shipx_first_organization with
// shipx_auth_reporter(server, login), its own receiver read and body, then
// shipx_run_shipment with a request key that names the subject ("allegro:"
// and its order_db_id for an Allegro order, "return:" and the case id for a
// return label; never a digest of the request) and the label name built
// with inpost::label_file_name. What it tells a marketplace after the
// shipment exists goes in the plan's `after_label`, so a killed run is not
// left with a shipment the marketplace never heard of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shipments/shipment_records.h"
#include "integrations/inpost_shipx/connection.h"
#include "support/http_client.h"
#include "support/paid_create.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::shipx {

inline constexpr std::chrono::seconds kPollDeadline{40};
inline constexpr std::chrono::milliseconds kPollInterval{1500};
inline constexpr std::string_view kProviderShipx = "inpost_shipx";

// The seller's words for a shipment ShipX made whose run could not finish:
// "err_shipment_made_shipx" or "err_return_label_made_shipx" (the shipment
// exists at ShipX; running again fetches its label, no second one is made).
std::string shipx_made_code(paid::Good good);

// The caller's failure texts, each with "{}" placeholders: create, status
// and label send ({} the client's error), status ({} code, {} body), parse
// ({} the reader's error), refused ({} status), time-out ({} last status).
struct ShipxFlowTexts {
  std::string create_send, create_status, create_parse;
  std::string status_send, status_status, status_parse;
  std::string refused, timeout;
  std::string label_send, label_status, label_bytes;
  std::string lookup_send = "ShipX lookup: {}", lookup_status = "ShipX lookup {} : {}",
              lookup_parse = "parse lookup: {}";
  std::string label_write = "zapis etykiety: {}";
  std::string create_label{kLabelCreate};  // the create's name in 401/403 reports
};

// What one run talks with. All references outlive the run.
struct ShipxSession {
  const HttpClient& client;
  std::string api_base;
  std::string token;
  std::string organization_id;  // decimal
  Clock& clock;
  ShipxAuthReporter report_auth;  // may be empty
};

struct ShipxShipmentDone;

// What to make. `request_key` names the subject's journal row (for an
// Allegro order: "allegro:" and its order_db_id); `reference` is the body's
// "reference".
struct ShipxShipmentPlan {
  std::string owner;
  // What is bought: a shipment of an order, or a return case's label.
  paid::Good good = paid::Good::Shipment;
  // The run's subject; empty means the order's,
  // paid::order_subject(owner, order_db_id).
  std::string subject;
  // The caller's run of the subject, when it took one before its token and
  // organisation lookups (see paid::Road::held).
  const paid::SubjectRun* held = nullptr;
  std::string request_key;
  std::int64_t order_db_id = 0;
  std::string reference;
  nlohmann::json body;
  // When set, the ready shipment is recorded in `shipments` for this order
  // (carrier "inpost", status CREATED; a tracking number ShipX did not give
  // is stored as absent).
  std::optional<shipments::ShipmentMappingContext> record;
  std::filesystem::path data_dir;  // the label folder is "labels" under it
  // The label file name of a shipment id, already cleaned (label_file.h).
  std::function<std::string(std::int64_t shipment_id)> label_name;
  // Optional: shipments of the reference the caller already used (an
  // earlier label of the same case), which the lookup of rule (b) must not
  // take for the create whose outcome is unknown.
  std::function<bool(std::int64_t shipment_id)> already_used;
  // Optional: what the caller stores of the finished shipment (a return
  // label on its case). It runs once the label is saved and before the
  // pending row goes; its failure fails the run with the row kept, so the
  // retry stores it again without a second shipment.
  std::function<StepStatus(const ShipxShipmentDone&)> store_label;
  // Optional: what the caller tells a marketplace once the shipment is
  // recorded and its label saved. It runs before the pending row goes, so a
  // run killed before it ends does it on the retry (again, if it had got
  // part-way), never with a second shipment.
  std::function<void(const ShipxShipmentDone&)> after_label;
};

struct ShipxShipmentDone {
  std::int64_t shipment_id = 0;
  std::optional<std::string> tracking_number;
  std::string service;  // ShipX's last reported service, or empty
  std::filesystem::path label_path;
  bool operator==(const ShipxShipmentDone&) const = default;
};

// Runs the plan as described above. Failures: paid::in_progress_error and
// paid::unresolved_error (platform ShipX) of the plan's good; the caller's
// texts as messages (Integration, their detail), with the notice
// shipx_made_code once ShipX made the shipment; the register's and the
// journal's AppErrors.
[[nodiscard]] Result<ShipxShipmentDone> shipx_run_shipment(Database& database, const ShipxSession& session,
                                                           const ShipxShipmentPlan& plan, const ShipxFlowTexts& texts);

// A step before the flow that needs ShipX failed (the organisation lookup):
// when the plan's journal holds an earlier attempt, ShipX could not be asked
// about it, and the seller gets the unresolved words of `good`; otherwise the
// failure as it came.
AppError shipx_failure_before_asking(Database& database, std::string_view owner, std::string_view request_key,
                                     paid::Good good, StepError failure);

// Whether a status text is one that makes the shipment ready.
bool shipx_status_is_ready(std::string_view status);

}  // namespace kx::shipx
