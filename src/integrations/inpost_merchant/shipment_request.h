// integrations/inpost_merchant/shipment_request.h
//
// The `request` argument of `create_inpost_merchant_shipment`, read from the
// argument value with kx::json::from_argument<CreateInpostMerchantShipmentRequest>.
// The parcel's dimensions and amounts are decimals; which of them the
// platform needs depends on the template and the sending method, which the
// shipment flow checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::inpost_merchant {

struct CreateInpostMerchantShipmentRequest {
  std::string account;   // the InPost merchant account
  std::string order_id;  // the platform's order id
  std::int64_t order_db_id = 0;
  std::optional<std::string> template_name;  // parcel template ("template")
  std::optional<double> length_cm;
  std::optional<double> width_cm;
  std::optional<double> height_cm;
  std::optional<double> weight_kg;
  std::optional<std::string> sending_method;
  std::optional<std::string> service_override;  // instead of the order's service
  std::optional<double> cod_amount;             // cash on delivery
  std::optional<double> insurance_amount;
  std::optional<std::string> comments;
  bool operator==(const CreateInpostMerchantShipmentRequest&) const = default;
};
constexpr auto json_record(std::type_identity<CreateInpostMerchantShipmentRequest>) {
  using namespace kx::json;
  using R = CreateInpostMerchantShipmentRequest;
  return record<R>("CreateInpostMerchantShipmentRequest", field("account", &R::account), field("orderId", &R::order_id),
                   field("orderDbId", &R::order_db_id), field("template", &R::template_name),
                   field("lengthCm", &R::length_cm), field("widthCm", &R::width_cm), field("heightCm", &R::height_cm),
                   field("weightKg", &R::weight_kg), field("sendingMethod", &R::sending_method),
                   field("serviceOverride", &R::service_override), field("codAmount", &R::cod_amount),
                   field("insuranceAmount", &R::insurance_amount), field("comments", &R::comments));
}

}  // namespace kx::inpost_merchant

KX_JSON_EXTERN_READERS(kx::inpost_merchant::CreateInpostMerchantShipmentRequest);
