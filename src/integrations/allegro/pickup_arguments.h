// integrations/allegro/pickup_arguments.h
//
// The argument record of `create_pickup` (under the key "request") and the
// reply reader of Allegro's pickup proposals as `get_pickup_times` reads it:
// a JSON array of proposal replies, anything else being a parse failure.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "integrations/allegro/records_shipping.h"
#include "support/json/record.h"

namespace kx::allegro {

struct CreatePickupRequest {
  std::string login;
  std::optional<std::string> carrier;  // accepted, not used
  std::vector<std::string> shipment_ids;
  std::string date;  // "%Y-%m-%d", a day of the calendar (checked before anything is sent)
  std::optional<std::string> min_time;
  std::optional<std::string> max_time;
  nlohmann::json address;  // sent to Allegro unchanged; any JSON value
  bool operator==(const CreatePickupRequest&) const = default;
};
constexpr auto json_record(std::type_identity<CreatePickupRequest>) {
  using namespace kx::json;
  using R = CreatePickupRequest;
  return record<R>("CreatePickupRequest", field("login", &R::login), field("carrier", &R::carrier),
                   field("shipmentIds", &R::shipment_ids), field("date", &R::date), field("minTime", &R::min_time),
                   field("maxTime", &R::max_time), field("address", &R::address));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::CreatePickupRequest);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::ProposalResp>);
