// integrations/erli/parcel_request.h
//
// The `request` argument of `create_erli_parcel`, read from the argument
// value with kx::json::from_argument<CreateErliParcelRequest>: every key
// but "postingPointId" required (null or absent: no posting point); the
// sizes take any JSON number, the ids refuse fractions; other keys are
// ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::erli {

// The "request" argument of `create_erli_parcel`.
struct CreateErliParcelRequest {
  std::string account;   // login, display name or integration id
  std::string order_id;  // Erli's
  std::int64_t order_db_id = 0;
  std::string shipping_type_id;
  double length_cm = 0;
  double width_cm = 0;
  double height_cm = 0;
  double weight_kg = 0;
  std::optional<std::int64_t> posting_point_id;
  bool operator==(const CreateErliParcelRequest&) const = default;
};
constexpr auto json_record(std::type_identity<CreateErliParcelRequest>) {
  using namespace kx::json;
  using R = CreateErliParcelRequest;
  return record<R>("CreateErliParcelRequest", field("account", &R::account), field("orderId", &R::order_id),
                   field("orderDbId", &R::order_db_id), field("shippingTypeId", &R::shipping_type_id),
                   field("lengthCm", &R::length_cm), field("widthCm", &R::width_cm), field("heightCm", &R::height_cm),
                   field("weightKg", &R::weight_kg), field("postingPointId", &R::posting_point_id));
}

}  // namespace kx::erli

KX_JSON_EXTERN_READERS(kx::erli::CreateErliParcelRequest);
