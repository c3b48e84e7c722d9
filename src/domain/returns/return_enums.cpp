// domain/returns/return_enums.cpp
#include "domain/returns/return_enums.h"

#include <array>
#include <optional>
#include <string>

#include "support/json/record_read.h"
#include "support/json/record_writer.h"

// Converts the return enumerations to and from their texts. Parsing goes through one shared
// template that searches the table declared for JSON, and the public functions only choose the
// type and the wording of the error. Display names of statuses come from a separate table indexed
// by the enumerator's value.
KX_JSON_READERS(kx::returns::ReturnType);
KX_JSON_READERS(kx::returns::ReturnStatus);
KX_JSON_READERS(kx::returns::RefundStatus);
KX_JSON_READERS(kx::returns::RestockPolicy);

namespace kx::returns {

namespace {

// The value whose declared text is exactly `text`.
template <class E>
std::optional<E> enum_from_text(std::string_view text) {
  const auto& spec = json::enum_spec<E>;
  // Names and values are parallel lists, so the index of the matching name selects its value. The
  // comparison is exact: letter case and blanks count.
  for (std::size_t i = 0; i < spec.values.size(); ++i) {
    if (spec.names[i] == text) return spec.values[i];
  }
  return std::nullopt;
}

template <class E>
Result<E> enum_parse(std::string_view text, std::string_view what) {
  // An unlisted text is quoted in the error: "LOST" parsed as a return status gives "unknown
  // return status: LOST".
  if (auto value = enum_from_text<E>(text)) return *value;
  std::string detail = "unknown ";
  detail += what;
  detail += ": ";
  detail += text;
  return fail(AppError::return_case("return.model.invalid", std::move(detail)));
}

}  // namespace

std::string_view return_type_name(ReturnType value) { return json::variant_name(value); }
std::string_view return_status_name(ReturnStatus value) { return json::variant_name(value); }
std::string_view return_resolution_name(ReturnResolution value) { return json::variant_name(value); }
std::string_view refund_status_name(RefundStatus value) { return json::variant_name(value); }
std::string_view restock_policy_name(RestockPolicy value) { return json::variant_name(value); }

std::string_view return_status_display_name(ReturnStatus value) {
  // The order must follow the enumerator values from 0: value 2 gives "InTransit". A new
  // enumerator needs its name at the same position and a larger array size.
  static constexpr std::array<std::string_view, 9> kNames = {
      "Requested", "Authorized", "InTransit", "Received", "Inspecting", "Accepted", "Rejected", "Refunded", "Closed"};
  return kNames[static_cast<std::size_t>(value)];
}

Result<ReturnType> return_type_parse(std::string_view text) { return enum_parse<ReturnType>(text, "return type"); }
Result<ReturnStatus> return_status_parse(std::string_view text) {
  return enum_parse<ReturnStatus>(text, "return status");
}
Result<ReturnResolution> return_resolution_parse(std::string_view text) {
  return enum_parse<ReturnResolution>(text, "return resolution");
}
Result<RefundStatus> refund_status_parse(std::string_view text) {
  return enum_parse<RefundStatus>(text, "refund status");
}
Result<RestockPolicy> restock_policy_parse(std::string_view text) {
  return enum_parse<RestockPolicy>(text, "restock policy");
}

}  // namespace kx::returns
