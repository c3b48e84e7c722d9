// integrations/erli/parcels.h
//
// Erli parcels and posting points: `create_erli_parcel` asks Erli for one
// parcel of an Erli order, waits for its waybill (a search every 1.5 s, up
// to 30 s after creation, on the services' clock), records the shipment
// (provider "erli") against the local order and saves the waybill, the
// label PDF, in the label folder; `get_erli_posting_points` lists the
// seller's posting points as Erli sends them.
//
// A parcel Erli made is paid for, so it is never lost locally and never
// made twice by a retry, a second click or a killed process, whatever the
// choices of the retry: the call runs as support/paid_create.h orders it,
// for the order (paid::order_subject). The journal is the carrier
// pending-shipment table (domain/shipments/pending_shipments.h, provider
// "erli"), one row per order (key "order:{orderDbId}"; rows of the older
// key that also held a digest of the body are found by the order as well):
//
//   (a) the local order is checked (the owner's, marketplace "erli", the
//       order named) before anything is sent;
//   (b) an open row of the order is settled first, nothing new is sent
//       meanwhile: a row that names Erli's parcel ('created', 'recorded') is
//       finished; a row still 'sending' (the create's outcome unknown) is
//       settled by searching the order's parcels at Erli: one not recorded
//       here is that attempt's and is finished; none means Erli made
//       nothing, the row goes and the new create is sent; a search that
//       cannot tell leaves the row and fails with the unresolved words
//       (paid::unresolved_error), and the next call asks again;
//   (c) the row is written ('sending') before the create request goes out,
//       the parcel id Erli gives ('created') before anything else can fail;
//       only a refusal that surely made nothing (a 4xx, a parcel refused
//       with "errors", a connection never made) removes it; any other
//       failure of the create leaves it and fails with the unresolved words;
//   (d) the shipment is recorded ('recorded') before the label is fetched;
//       the row goes once the label is saved. A failure after Erli made the
//       parcel says so (kParcelUnfinished, kParcelLabelNotSaved): the order's
//       next call finishes that parcel (a missing waybill or label included)
//       instead of making another;
//   (e) within this process a second call for the order while one is under
//       way fails at once, without a request (paid::in_progress_error).
//
// The API key goes only to the configured base's origin: a waybill address
// elsewhere is fetched without it. The Database lock is held for each local
// step only, never across a request or a wait.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "integrations/erli/parcel_request.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::erli {

struct ErliServices;

inline constexpr std::chrono::seconds kWaybillDeadline{30};
inline constexpr std::chrono::milliseconds kWaybillInterval{1500};
// The notices of failures after Erli made the parcel: it exists and the
// order's next call finishes it (records it, fetches its label again).
inline constexpr std::string_view kParcelUnfinished = "err_erli_parcel_unfinished";
inline constexpr std::string_view kParcelLabelNotSaved = "err_erli_parcel_label_not_saved";

// The reply: {"parcelId", "status", "trackingNumber", "labelPath"}, texts.
struct CreateErliParcelResult {
  std::string parcel_id;        // empty when Erli gave none
  std::string status;           // Erli's on creation, else "created"
  std::string tracking_number;  // empty when none was found
  std::string label_path;       // empty when no label was saved
  bool operator==(const CreateErliParcelResult&) const = default;
};
void write_create_erli_parcel_result_json(const CreateErliParcelResult& result, json::ReplyWriter& out);

// [{"orderId", "dimensions": {"width", "height", "length" (mm, floats, at
// least 1.0, null when infinite), "weight" (g, an integer, at least 10)},
// "shipping": {"typeId", "postingPointId" when given}}]
nlohmann::json erli_parcel_body(const CreateErliParcelRequest& request);
// {"filter": {"field": "orderId", "operator": "=", "value": orderId}}
nlohmann::json erli_parcel_search_body(std::string_view order_id);

// An id as Erli gives it: its JSON text without the surrounding quotes (a
// text gives itself, a number its digits); none when absent.
std::string erli_id_text(const nlohmann::json* id);

// What one search answer tells about the created parcel: only the element
// whose "id" is the parcel id counts (another parcel's waybill is never
// taken); none when it is missing or not an object.
struct ErliParcelFind {
  std::optional<std::string> waybill;          // the first text of its "waybills"
  std::optional<std::string> tracking_number;  // when it names one as a text
};
std::optional<ErliParcelFind> erli_find_parcel(const nlohmann::json& list, std::string_view parcel_id);

// The label file name "erli_{orderId}_{parcelId}.pdf", both parts cleaned
// ("/", "\", ":" and control characters as "_") and cut to the name limit.
std::string erli_label_file_name(std::string_view order_id, std::string_view parcel_id);

[[nodiscard]] Result<CreateErliParcelResult> create_erli_parcel(Database& database, const ErliServices& services,
                                                                const std::filesystem::path& data_dir,
                                                                const HttpClient& client,
                                                                const CreateErliParcelRequest& request);

// GET "/shipping/postingPoints": the array's elements as Erli sent them;
// any other JSON value gives the empty array.
[[nodiscard]] Result<nlohmann::json> get_erli_posting_points(const ErliServices& services, const HttpClient& client,
                                                             std::string_view account);

}  // namespace kx::erli
