// integrations/allegro/records_shipping.h
//
// Records of Allegro's shipment management that the shipping commands read:
// delivery services (in a full and a short view), pickup proposals, the
// packages of a created shipment (from bytes for the courier data, from the
// reply text for shipment details), and the order references that the
// interface sends to `create_shipments_for_orders` (an argument value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::allegro {

struct DeliveryServiceIdDto {
  std::optional<std::string> delivery_method_id;
  std::optional<std::string> credentials_id;
  bool operator==(const DeliveryServiceIdDto&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryServiceIdDto>) {
  using namespace kx::json;
  using R = DeliveryServiceIdDto;
  return record<R>("DeliveryServiceIdDto", field("deliveryMethodId", &R::delivery_method_id),
                   field("credentialsId", &R::credentials_id));
}

struct DeliveryServiceEntry {
  DeliveryServiceIdDto id;
  std::optional<std::string> name;
  std::optional<std::string> carrier_id;
  std::optional<std::string> owner;
  bool operator==(const DeliveryServiceEntry&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryServiceEntry>) {
  using namespace kx::json;
  using R = DeliveryServiceEntry;
  return record<R>("DeliveryServiceEntry", field("id", &R::id), field("name", &R::name),
                   field("carrierId", &R::carrier_id), field("owner", &R::owner));
}

// GET /shipment-management/delivery-services as `get_delivery_services` reads it.
struct DeliveryServicesResp {
  std::vector<DeliveryServiceEntry> services;
  bool operator==(const DeliveryServicesResp&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryServicesResp>) {
  using namespace kx::json;
  return record<DeliveryServicesResp>("DeliveryServicesResp", field("services", &DeliveryServicesResp::services));
}

// The short view of a delivery service: only its carrier.
struct DsEntry {
  std::optional<std::string> carrier_id;
  bool operator==(const DsEntry&) const = default;
};
constexpr auto json_record(std::type_identity<DsEntry>) {
  using namespace kx::json;
  return record<DsEntry>("DsEntry", field("carrierId", &DsEntry::carrier_id));
}

// The same reply as `get_courier_data` reads it.
struct DsResp {
  std::vector<DsEntry> services;
  bool operator==(const DsResp&) const = default;
};
constexpr auto json_record(std::type_identity<DsResp>) {
  using namespace kx::json;
  return record<DsResp>("DsResp", field("services", &DsResp::services));
}

// One pickup slot; its times may be left out at the end of the array form.
struct PickupTimeDto {
  std::string date;  // as Allegro writes it
  std::optional<std::string> min_time;
  std::optional<std::string> max_time;
  bool operator==(const PickupTimeDto&) const = default;
};
constexpr auto json_record(std::type_identity<PickupTimeDto>) {
  using namespace kx::json;
  using R = PickupTimeDto;
  return record<R>("PickupTimeDto", field("date", &R::date), field("minTime", &R::min_time).absent_at_end(),
                   field("maxTime", &R::max_time).absent_at_end());
}

struct ProposalGroup {
  std::optional<std::vector<PickupTimeDto>> pickup_times;
  bool operator==(const ProposalGroup&) const = default;
};
constexpr auto json_record(std::type_identity<ProposalGroup>) {
  using namespace kx::json;
  return record<ProposalGroup>("ProposalGroup", field("pickupTimes", &ProposalGroup::pickup_times));
}

// The reply of POST /shipment-management/pickup-proposals.
struct ProposalResp {
  std::optional<std::vector<ProposalGroup>> proposals;
  bool operator==(const ProposalResp&) const = default;
};
constexpr auto json_record(std::type_identity<ProposalResp>) {
  using namespace kx::json;
  return record<ProposalResp>("ProposalResp", field("proposals", &ProposalResp::proposals));
}

// One package of a created shipment, read for the courier data (bytes).
struct ShipmentPkg {
  std::optional<std::string> waybill;
  bool operator==(const ShipmentPkg&) const = default;
};
constexpr auto json_record(std::type_identity<ShipmentPkg>) {
  using namespace kx::json;
  return record<ShipmentPkg>("ShipmentPkg", field("waybill", &ShipmentPkg::waybill));
}

// The same package, read for shipment details (text).
struct PackageInfoRaw {
  std::optional<std::string> waybill;
  bool operator==(const PackageInfoRaw&) const = default;
};
constexpr auto json_record(std::type_identity<PackageInfoRaw>) {
  using namespace kx::json;
  return record<PackageInfoRaw>("PackageInfoRaw", field("waybill", &PackageInfoRaw::waybill));
}

// GET /shipment-management/shipments/{id} as `get_courier_data` reads it.
struct ShipmentDetail {
  std::optional<std::string> carrier;
  std::optional<std::vector<std::string>> transport;
  std::optional<std::string> created_date;   // kept as text
  std::optional<std::string> canceled_date;  // kept as text
  std::optional<bool> pickup_available;
  std::optional<std::vector<ShipmentPkg>> packages;
  bool operator==(const ShipmentDetail&) const = default;
};
constexpr auto json_record(std::type_identity<ShipmentDetail>) {
  using namespace kx::json;
  using R = ShipmentDetail;
  return record<R>("ShipmentDetail", field("carrier", &R::carrier), field("transport", &R::transport),
                   field("createdDate", &R::created_date), field("canceledDate", &R::canceled_date),
                   field("pickupAvailable", &R::pickup_available), field("packages", &R::packages));
}

// The same shipment reply as the shipment details read it from text.
struct ShipmentInfoRaw {
  std::optional<std::string> id;
  std::optional<std::string> carrier;
  std::optional<std::string> created_date;
  std::optional<std::string> canceled_date;
  std::optional<std::vector<std::string>> transport;
  std::optional<std::vector<PackageInfoRaw>> packages;
  bool operator==(const ShipmentInfoRaw&) const = default;
};
constexpr auto json_record(std::type_identity<ShipmentInfoRaw>) {
  using namespace kx::json;
  using R = ShipmentInfoRaw;
  return record<R>("ShipmentInfoRaw", field("id", &R::id), field("carrier", &R::carrier),
                   field("createdDate", &R::created_date), field("canceledDate", &R::canceled_date),
                   field("transport", &R::transport), field("packages", &R::packages));
}

// One order of the "orders" argument of `create_shipments_for_orders`.
struct BulkOrderRef {
  std::string order_id;          // the checkout form on Allegro
  std::int64_t order_db_id = 0;  // the order in the local register
  bool operator==(const BulkOrderRef&) const = default;
};
constexpr auto json_record(std::type_identity<BulkOrderRef>) {
  using namespace kx::json;
  return record<BulkOrderRef>("BulkOrderRef", field("orderId", &BulkOrderRef::order_id),
                              field("orderDbId", &BulkOrderRef::order_db_id));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::DeliveryServicesResp);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::DeliveryServiceEntry>);
KX_JSON_EXTERN_READERS(kx::allegro::DsResp);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::DsEntry>);
KX_JSON_EXTERN_READERS(kx::allegro::ProposalResp);
KX_JSON_EXTERN_READERS(kx::allegro::ShipmentDetail);
KX_JSON_EXTERN_READERS(std::optional<std::vector<kx::allegro::ShipmentPkg>>);
KX_JSON_EXTERN_READERS(kx::allegro::ShipmentInfoRaw);
KX_JSON_EXTERN_READERS(std::optional<std::vector<kx::allegro::PackageInfoRaw>>);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::BulkOrderRef>);
