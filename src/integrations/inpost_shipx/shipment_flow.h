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
// A shipment the carrier accepted is paid for, so it is never lost locally
// and never made twice (domain/shipments/pending_shipments.h):
//   (a) the pending row is written before the create goes out and follows
//       the shipment until its label is saved; a retry of the same request
//       key picks the row up where the last run stopped;
//   (b) a row still 'sending' means the outcome of a create is unknown (no
//       reply, a 5xx, an unreadable reply, a killed process): the retry asks
//       ShipX for the organisation's shipments of the plan's reference and
//       takes the newest one not already recorded locally (nor used by the
//       caller, `already_used`) before it sends a
//       new create; a failing lookup creates nothing;
//   (c) only a refusal that surely made nothing (a 4xx create reply, a
//       status "error" or "canceled") removes the row, so the next call
//       creates afresh;
//   (d) the shipment is recorded before the label is fetched; a label that
//       cannot be fetched or saved fails the run while the record stays;
//   (e) within this process a second run of a request key while one is
//       under way (a double click) fails at once without a request.
// The Database lock is taken for each local step only, never across a
// request or the wait between polls.
//
// A command body runs, in this order: shipx_owner_token, a client from
// integration_http_client, shipx_first_organization with
// shipx_auth_reporter(server, login), its own receiver read and body, then
// shipx_run_shipment with a request key that names the order ("allegro:"
// and its order_db_id for an Allegro order) and the label name built with
// inpost::label_file_name. What it tells a marketplace after the shipment
// exists goes in the plan's `after_label`, so a killed run is not left with
// a shipment the marketplace never heard of.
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
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::shipx {

inline constexpr std::chrono::seconds kPollDeadline{40};
inline constexpr std::chrono::milliseconds kPollInterval{1500};
inline constexpr std::string_view kProviderShipx = "inpost_shipx";
inline constexpr std::string_view kShipmentInProgress =
    "Przesyłka ShipX dla tego zamówienia jest właśnie tworzona. Poczekaj na jej zakończenie.";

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

// What to make. `request_key` names "the same shipment" for retries (for an
// Allegro order: its order_db_id); `reference` is the body's "reference".
struct ShipxShipmentPlan {
  std::string owner;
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

// Runs the plan as described above. Failures are the caller's texts, the
// register's AppErrors as "i18n:" texts, "poisoned lock: another task failed
// inside", or kShipmentInProgress.
[[nodiscard]] StepResult<ShipxShipmentDone> shipx_run_shipment(Database& database, const ShipxSession& session,
                                                               const ShipxShipmentPlan& plan,
                                                               const ShipxFlowTexts& texts);

// Whether a status text is one that makes the shipment ready.
bool shipx_status_is_ready(std::string_view status);

}  // namespace kx::shipx
