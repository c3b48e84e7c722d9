// domain/returns/return_arguments.h
//
// The `input` argument of `save_return` (`SaveReturnInput`, its lines
// `ReturnItemInput` of support/json/command_lists.h) and the `request`
// argument of `create_return_label` and its two addresses,
// read from the argument value with kx::json::from_argument<T> (the address
// alone with `read_return_label_address_arg`, return_readers.h). Dimensions
// are decimals in centimetres and kilograms; what they must be is checked
// by the label flow, not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "domain/returns/return_enums.h"
#include "support/json/command_lists.h"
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
  std::int64_t return_id = 0;   // return case row id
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
                   field("sender", &R::sender), field("template", &R::template_name), field("lengthCm", &R::length_cm),
                   field("widthCm", &R::width_cm), field("heightCm", &R::height_cm), field("weightKg", &R::weight_kg),
                   field("comments", &R::comments));
}

// A return case entered or edited by hand. Required: customerName,
// returnType, resolution, reasonCode, requestedAt, refundAmount, currency,
// restockPolicy, items; other keys are optional (absent or null) or ignored.
// What the texts must be is checked by the save rules, not here.
struct SaveReturnInput {
  std::optional<std::int64_t> id;  // absent: a new case
  std::optional<std::int64_t> expected_revision;
  std::optional<std::int64_t> order_db_id;
  std::optional<std::string> external_order_id;
  std::string customer_name;
  std::optional<std::string> customer_email;
  ReturnType return_type = ReturnType::Withdrawal;
  ReturnResolution resolution = ReturnResolution::Pending;
  std::string reason_code;
  std::optional<std::string> reason_details;
  std::string requested_at;  // YYYY-MM-DD, passed unchanged
  std::optional<std::string> refund_due_at;
  double refund_amount = 0;
  std::string currency;
  std::optional<std::string> return_carrier;
  std::optional<std::string> tracking_number;
  RestockPolicy restock_policy = RestockPolicy::Inspect;
  std::optional<std::string> notes;
  std::vector<ReturnItemInput> items;
  bool operator==(const SaveReturnInput&) const = default;
};
constexpr auto json_record(std::type_identity<SaveReturnInput>) {
  using namespace kx::json;
  using R = SaveReturnInput;
  return record<R>("SaveReturnInput", field("id", &R::id), field("expectedRevision", &R::expected_revision),
                   field("orderDbId", &R::order_db_id), field("externalOrderId", &R::external_order_id),
                   field("customerName", &R::customer_name), field("customerEmail", &R::customer_email),
                   field("returnType", &R::return_type), field("resolution", &R::resolution),
                   field("reasonCode", &R::reason_code), field("reasonDetails", &R::reason_details),
                   field("requestedAt", &R::requested_at), field("refundDueAt", &R::refund_due_at),
                   field("refundAmount", &R::refund_amount), field("currency", &R::currency),
                   field("returnCarrier", &R::return_carrier), field("trackingNumber", &R::tracking_number),
                   field("restockPolicy", &R::restock_policy), field("notes", &R::notes), field("items", &R::items));
}

}  // namespace kx::returns

KX_JSON_EXTERN_READERS(kx::returns::SaveReturnInput);
KX_JSON_EXTERN_READERS(kx::returns::ReturnLabelAddress);
KX_JSON_EXTERN_READERS(kx::returns::CreateReturnLabelRequest);
