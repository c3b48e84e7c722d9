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
// made twice by a retry, a second click or a killed process. The journal is
// the carrier pending-shipment table (domain/shipments/pending_shipments.h,
// provider "erli"), keyed by the order and the exact parcel asked for:
//
//   (a) the local order is checked (the owner's, marketplace "erli", the
//       order named) and the row written ('sending') before the create
//       request goes out; the parcel id Erli gives is written ('created')
//       before anything else can fail;
//   (b) a row still 'sending' on a later call means the outcome of a
//       create is unknown: the order's parcels are searched at Erli and one
//       not recorded here is followed before a new create is sent; a
//       failing search creates nothing;
//   (c) only a refusal that surely made nothing (a 4xx, a parcel refused
//       with "errors", a connection never made) removes the row;
//   (d) the shipment is recorded ('recorded') before the label is fetched;
//       a label that cannot be saved fails the call while the record stays;
//       the row goes once the label is saved, so the same request again
//       (after a missing waybill or label) follows the parcel instead of
//       making another one, while other choices make a new parcel;
//   (e) within this process a second call with the same key while one is
//       under way fails at once, without a request.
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
inline constexpr std::string_view kParcelInProgress =
    "Paczka Erli dla tego zamówienia jest właśnie tworzona. Poczekaj na jej zakończenie.";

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

