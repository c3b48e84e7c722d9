// integrations/allegro/pickups.h
//
// Courier pickups through Allegro's shipment management, the road of the
// courier view: the candidates (`get_courier_data`: the account's shipments
// with their Allegro details, the groups still to be collected, the
// carriers and a sender address), the pickup windows (`get_pickup_times`),
// the booking (`create_pickup`, with Allegro's REQUIRES_SEPARATE_PICKUPS
// split) and the stored list (`get_pickups`, in pickup_commands.cpp). Every
// Allegro request here is sent once on the 45-second integration client,
// never through the retrying order-side routine; the Database lock is held
// only for one local step, never across a request or a wait.
//
// A booking goes through the rule for calls that buy something
// (support/paid_create.h), its subject the set of shipments, and is never
// made twice nor lost (the ledger of domain/shipments/pickup_repository.h):
// one run per set at a time in this process, and one run per shipment (a
// second fails at once); every open record that names one of the
// shipments is followed first (its status asked; what Allegro confirmed
// stored; still unknown: the seller is told to check on Allegro); the
// window is a calendar date with "%H:%M" times, the shipments active ones
// of the account, both checked before anything is sent; a create command
// is recorded before it goes out, and a confirmed booking is stored with
// its record settled in one commit. Shipments already in a stored pickup
// are not booked again: answered by it in the same window, refused when it
// is for another.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/allegro/orders.h"
#include "integrations/allegro/pickup_arguments.h"
#include "integrations/allegro/sync.h"
#include "support/app_error.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::allegro {

inline constexpr std::chrono::milliseconds kPickupPollWait{1500};
inline constexpr std::chrono::seconds kPickupCommandDeadline{60};
inline constexpr std::string_view kSeparatePickupsCode = "REQUIRES_SEPARATE_PICKUPS";

// Interface codes (AppError::notice) of the booking's own refusals, each of
// kind Pickup and with nothing booked: the date or a time that does not read
// as a pickup window; a shipment that is not an active shipment of the
// account (cancelled, failed, of another account); shipments already in a
// stored pickup of another day or window; an earlier booking found and
// stored that held only some of the shipments.
inline constexpr std::string_view kPickupInvalidWindowNotice = "err_pickup_invalid_window";
inline constexpr std::string_view kPickupShipmentUnavailableNotice = "err_pickup_shipment_unavailable";
inline constexpr std::string_view kPickupAlreadyBookedNotice = "err_pickup_already_booked";
inline constexpr std::string_view kPickupPartlyBookedNotice = "err_pickup_partly_booked";

// What the pickup commands take from the program: the Allegro addresses,
// the clock behind every wait and deadline, the account tokens and the
// source of command ids (a random UUID v4 unless a test gives its own).
struct AllegroPickupServices {
  AllegroEndpoints endpoints;
  Clock* clock = nullptr;
  AllegroTokenSource token_source;
  std::function<std::string()> new_command_id;
};

// ---- names -----------------------------------------------------------------

// Upper-cased (full mapping) without blanks, "_" and "-", it contains
// "INPOST" or "PACZKOMAT".
bool is_inpost_carrier(std::string_view text);
// The words of a carrier code split at "_", "-" and blank, each with its
// first character upper-cased and the rest lower-cased.
std::vector<std::string> carrier_code_words(std::string_view text);
// "InPost", "DPD", ..., "Allegro Delivery" by the first contained key, else
// the code's words joined with one blank.
std::string delivery_service_carrier_name(std::string_view carrier_id);

// ---- get_courier_data ------------------------------------------------------

struct CourierShipmentEntry {
  std::string order_id, shipment_id, carrier_code, program, carrier;
  std::optional<std::string> waybill, created_date;
  bool canceled = false, pickup_available = false;
  bool operator==(const CourierShipmentEntry&) const = default;
};

struct CourierGroup {
  std::string carrier, program;
  std::vector<std::string> shipment_ids;
  bool operator==(const CourierGroup&) const = default;
};

struct CourierData {
  std::vector<CourierShipmentEntry> created;
  std::vector<CourierGroup> groups;  // by program, then carrier (bytes)
  std::vector<std::string> carriers;
  nlohmann::json address = nlohmann::json::object();
};

[[nodiscard]] Result<CourierData> allegro_courier_data(Database& database, const AllegroPickupServices& services,
                                                       std::string_view login);
// {"created":[...],"prep":{"groups":[...],"carriers":[...],"address":...}}
void write_courier_data_json(const CourierData& data, json::ReplyWriter& out);

// ---- get_pickup_times ------------------------------------------------------

// Distinct windows of every proposal, in reply order (date|minTime|maxTime).
[[nodiscard]] Result<std::vector<PickupTimeDto>> allegro_pickup_times(const AllegroPickupServices& services,
                                                                      std::string_view login,
                                                                      const std::vector<std::string>& shipment_ids,
                                                                      const nlohmann::json& address);
void write_pickup_times_json(const std::vector<PickupTimeDto>& times, json::ReplyWriter& out);

// ---- create_pickup ---------------------------------------------------------

// The groups of shipment ids in a REQUIRES_SEPARATE_PICKUPS details text:
// after its last " : ", the "||" segments with their UUID-like ids.
std::vector<std::vector<std::string>> allegro_separate_pickup_groups(std::string_view details);

struct PickupBooking {
  std::vector<std::string> pickup_ids;  // in booking order
  bool operator==(const PickupBooking&) const = default;
};

[[nodiscard]] Result<PickupBooking> allegro_create_pickup(Database& database, const AllegroPickupServices& services,
                                                          const CreatePickupRequest& request);
// {"pickupId": ids joined with ", ", "pickups": count}
void write_pickup_booking_json(const PickupBooking& booking, json::ReplyWriter& out);

}  // namespace kx::allegro
