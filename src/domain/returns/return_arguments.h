// domain/returns/return_arguments.h
//
// The `request` argument of `create_return_label` and its two addresses,
// read from the argument value with kx::json::from_argument<T> (the address
// alone with `read_return_label_address_arg`, return_readers.h). Dimensions
// are decimals in centimetres and kilograms; what they must be is checked
// by the label flow, not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::returns {

struct ReturnLabelAddress {
  std::optional<std::string> name;
  std::optional<std::string> company_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> post_code;
  std::optional<std::string> country_code;
  std::optional<std::string> target_point;  // the parcel point that receives or sends the parcel
  bool operator==(const ReturnLabelAddress&) const = default;
};
constexpr auto json_record(std::type_identity<ReturnLabelAddress>) {
  using namespace kx::json;
  using R = ReturnLabelAddress;
  return record<R>("ReturnLabelAddress", field("name", &R::name), field("companyName", &R::company_name),
                   field("email", &R::email), field("phone", &R::phone), field("street", &R::street),
                   field("city", &R::city), field("postCode", &R::post_code), field("countryCode", &R::country_code),
                   field("targetPoint", &R::target_point));
}

struct CreateReturnLabelRequest {
  std::int64_t return_id = 0;  // return case row id
  ReturnLabelAddress receiver;  // where the return goes
  std::optional<ReturnLabelAddress> sender;
  std::optional<std::string> template_name;  // parcel template ("template")
  std::optional<double> length_cm;
  std::optional<double> width_cm;
  std::optional<double> height_cm;
  std::optional<double> weight_kg;
  std::optional<std::string> comments;
  bool operator==(const CreateReturnLabelRequest&) const = default;
};
constexpr auto json_record(std::type_identity<CreateReturnLabelRequest>) {
  using namespace kx::json;
  using R = CreateReturnLabelRequest;
  return record<R>("CreateReturnLabelRequest", field("returnId", &R::return_id), field("receiver", &R::receiver),
                   field("sender", &R::sender), field("template", &R::template_name),
                   field("lengthCm", &R::length_cm), field("widthCm", &R::width_cm),
                   field("heightCm", &R::height_cm), field("weightKg", &R::weight_kg),
                   field("comments", &R::comments));
}

}  // namespace kx::returns

KX_JSON_EXTERN_READERS(kx::returns::ReturnLabelAddress);
KX_JSON_EXTERN_READERS(kx::returns::CreateReturnLabelRequest);
