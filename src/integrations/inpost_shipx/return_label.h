// integrations/inpost_shipx/return_label.h
//
// `create_return_label`: a prepaid ShipX return shipment for one return
// case. The customer sends (always from a parcel locker), the seller
// receives: by courier, or at a parcel locker when the receiver names a
// target point. In this order:
//   1. the run of the case (paid::return_case_subject), so a second call
//      while this one runs fails at once with "err_return_label_in_progress";
//      the case (and, when it names a local order, the order's receiver
//      data; a failing read of those is dropped) under short holds of the
//      Database lock;
//   2. the body: sender from the request, else the order, else the case;
//      receiver from the request; parcel, service, custom attributes,
//      reference "ZWROT {order id or RMA-{case id}}" and comments. A street
//      without a building number fails here, before any request;
//   3. the ShipX token, its organisation, then the shipment flow
//      (shipment_flow.h) under the request key "return:{case id}": an
//      earlier attempt of the case resolved at ShipX first, the shipment
//      journalled before its create and its id stored before the first
//      poll, so a later run (a retry, one after a killed process, one with
//      other choices) follows that shipment instead of paying for another;
//      a create of unknown outcome answers "err_return_label_unresolved_shipx",
//      a shipment made but not finished "err_return_label_made_shipx";
//   4. the A6 label saved as "zwrot_{reference base}_{shipment id}.pdf" in
//      the label folder, then stored on the case (path, tracking number,
//      carrier "inpost", revision + 1, audit RETURN_LABEL_CREATED) while the
//      journal still stands.
// Only a 401/403 on the create marks the ShipX account for reconnection.
// Once the label is on the case, a new command orders a new shipment.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/orders/order_receiver.h"
#include "domain/returns/return_arguments.h"
#include "domain/returns/return_case.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
struct AccountServer;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::shipx {

struct ReturnLabelResult {
  std::string tracking_number;  // empty when ShipX gave none
  std::string label_path;
  std::string carrier = "inpost";
  bool operator==(const ReturnLabelResult&) const = default;
};
// {"trackingNumber", "labelPath", "carrier"}.
void write_return_label_json(const ReturnLabelResult& result, json::ReplyWriter& out);

// The reference base: the case's external order id, else "RMA-{id}".
std::string return_label_reference_base(const returns::ReturnCase& value);

// The ShipX body of step 2; `order` the order's receiver data when the case
// has a readable order. Fails with the street split's AppError (kind
// Shipment), the sender's before the receiver's.
[[nodiscard]] Result<nlohmann::json> shipx_return_body(const returns::CreateReturnLabelRequest& request,
                                                       const returns::ReturnCase& value,
                                                       const std::optional<orders::OrderReceiver>& order);

struct ReturnLabelServices {
  const AccountServer& server;
  std::string shipx_api_base;
  std::filesystem::path data_dir;  // the label folder is "labels" under it
  Clock& clock;
};

// The whole command as described above.
[[nodiscard]] Result<ReturnLabelResult> shipx_create_return_label(const ReturnLabelServices& services,
                                                                  Database& database,
                                                                  const returns::CreateReturnLabelRequest& request);

}  // namespace kx::shipx
