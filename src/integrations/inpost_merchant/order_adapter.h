// integrations/inpost_merchant/order_adapter.h
//
// Maps one order of the InPost merchant platform (records_orders.h) onto the
// platform-neutral CanonicalOrder of the orders register, with the parcels
// the platform reports as imported shipments of provider "inpost_merchant".
// Pure: no request, no database. Checking the result is the caller's
// business (canonical_order_validate); the mapping itself never fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/orders/canonical_order.h"
#include "integrations/inpost_merchant/records_orders.h"
#include "support/time.h"

namespace kx::inpost_merchant {

inline constexpr std::string_view kMerchantPlatform = "inpost_merchant";
inline constexpr std::string_view kMerchantProvider = "inpost_merchant";

// Offer id -> its picture (none: looked up, no picture), for one account of
// one run.
using InpostOfferImageCache = std::map<std::string, std::optional<std::string>, std::less<>>;

// "street building" trimmed, then "/flat" when the flat is not empty; none
// when the result is empty.
std::optional<std::string> inpost_address_street_line(const Address& address);

// The carrier id: "inpost" for deliveryType "APM", else by the lower-cased
// delivery name: "inpost" / "paczkomat" -> "inpost", then "dpd", "dhl",
// "ups", else "other".
std::string inpost_merchant_carrier(const std::optional<Delivery>& delivery);

// A parcel with a non-empty tracking number as an imported shipment.
std::optional<orders::ImportedShipment> inpost_merchant_parcel_to_shipment(
    const Parcel& parcel, std::string_view carrier, const std::optional<std::string>& delivery_type);

// The order as the register stores it. `now` is read at most once, only
// when the order has neither "createdAt" nor "updatedAt".
orders::CanonicalOrder inpost_merchant_order_to_canonical(const InpostMerchantOrder& order, std::string_view owner,
                                                          std::string_view login, const InpostOfferImageCache& images,
                                                          Clock& clock);

}  // namespace kx::inpost_merchant
