// domain/returns/return_enums.h
//
// The five enumerations a return case carries. They are stored and sent as
// their upper-case texts; the declaration order is the index order. The
// resolution is declared with the command list records (support/json), since
// the save argument's items name it too.
//
// The parsers read stored texts: exact, case-sensitive, nothing else
// accepted; a text outside the list fails with Return "return.model.invalid"
// and "unknown return type: {}" (status, resolution, refund status, restock
// policy alike), the text as stored in the placeholder.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "support/app_error.h"
#include "support/json/command_lists.h"
#include "support/json/record.h"

namespace kx::returns {

using kx::ReturnResolution;

enum class ReturnType : std::uint8_t { Withdrawal, Complaint, MarketplaceReturn };

enum class ReturnStatus : std::uint8_t {
  Requested,
  Authorized,
  InTransit,
  Received,
  Inspecting,
  Accepted,
  Rejected,
  Refunded,
  Closed
};

enum class RefundStatus : std::uint8_t { NotRequired, Pending, Completed, Failed };

enum class RestockPolicy : std::uint8_t { Inspect, Restock, Quarantine, Dispose, ReturnToSupplier };

constexpr auto json_enum(std::type_identity<ReturnType>) {
  using E = ReturnType;
  return kx::json::enumeration<E>(
      {{"WITHDRAWAL", E::Withdrawal}, {"COMPLAINT", E::Complaint}, {"MARKETPLACE_RETURN", E::MarketplaceReturn}});
}

constexpr auto json_enum(std::type_identity<ReturnStatus>) {
  using E = ReturnStatus;
  return kx::json::enumeration<E>({{"REQUESTED", E::Requested},
                                   {"AUTHORIZED", E::Authorized},
                                   {"IN_TRANSIT", E::InTransit},
                                   {"RECEIVED", E::Received},
                                   {"INSPECTING", E::Inspecting},
                                   {"ACCEPTED", E::Accepted},
                                   {"REJECTED", E::Rejected},
                                   {"REFUNDED", E::Refunded},
                                   {"CLOSED", E::Closed}});
}

constexpr auto json_enum(std::type_identity<RefundStatus>) {
  using E = RefundStatus;
  return kx::json::enumeration<E>(
      {{"NOT_REQUIRED", E::NotRequired}, {"PENDING", E::Pending}, {"COMPLETED", E::Completed}, {"FAILED", E::Failed}});
}

constexpr auto json_enum(std::type_identity<RestockPolicy>) {
  using E = RestockPolicy;
  return kx::json::enumeration<E>({{"INSPECT", E::Inspect},
                                   {"RESTOCK", E::Restock},
                                   {"QUARANTINE", E::Quarantine},
                                   {"DISPOSE", E::Dispose},
                                   {"RETURN_TO_SUPPLIER", E::ReturnToSupplier}});
}

// The stored texts ("WITHDRAWAL", "IN_TRANSIT", "PARTIAL_REFUND", ...).
std::string_view return_type_name(ReturnType value);
std::string_view return_status_name(ReturnStatus value);
std::string_view return_resolution_name(ReturnResolution value);
std::string_view refund_status_name(RefundStatus value);
std::string_view restock_policy_name(RestockPolicy value);

// The form of a status in log and error texts: "Requested", "InTransit", ...
std::string_view return_status_display_name(ReturnStatus value);

[[nodiscard]] Result<ReturnType> return_type_parse(std::string_view text);
[[nodiscard]] Result<ReturnStatus> return_status_parse(std::string_view text);
[[nodiscard]] Result<ReturnResolution> return_resolution_parse(std::string_view text);
[[nodiscard]] Result<RefundStatus> refund_status_parse(std::string_view text);
[[nodiscard]] Result<RestockPolicy> restock_policy_parse(std::string_view text);

// REFUND or PARTIAL_REFUND.
constexpr bool return_resolution_is_refund(ReturnResolution value) {
  return value == ReturnResolution::Refund || value == ReturnResolution::PartialRefund;
}

}  // namespace kx::returns

KX_JSON_EXTERN_READERS(kx::returns::ReturnType);
KX_JSON_EXTERN_READERS(kx::returns::ReturnStatus);
KX_JSON_EXTERN_READERS(kx::returns::RefundStatus);
KX_JSON_EXTERN_READERS(kx::returns::RestockPolicy);
