// integrations/erli/order_adapter.h
//
// Maps one Erli order (order_records.h) onto the platform-neutral
// CanonicalOrder of the order register: the canonical status and fulfilment
// from Erli's status words (compared on their letters and digits in lower
// case), the carrier from the delivery name, amounts from grosze, buyer,
// delivery, pickup point and payment, the lines with their offer ids,
// pictures and product page links, and Erli's tracking as one imported
// shipment of provider "erli". Pure: no request, no database.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/orders/canonical_order.h"
#include "integrations/erli/order_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::erli {

inline constexpr std::string_view kErliProvider = "erli";

// Line key -> picture address, for one page of a synchronisation.
using ErliImageMap = std::map<std::string, std::string, std::less<>>;

// The key of a line: "externalId", else "id" in decimal, else "ean", else
// "sku" (a present value counts even when empty); none without any.
std::optional<std::string> erli_item_key(const ErliItem& item);

// "inpost" (InPost, Paczkomat), "dpd", "dhl", "ups", "orlen" (Orlen, Ruch),
// else "other", by the lower-cased delivery name.
std::string erli_carrier(const std::optional<ErliDelivery>& delivery);

// The carrier of the order's tracked parcel: the carrier key of the vendor
// the order was marked sent with (normalize_carrier_name: "dpd", "gls",
// "poczta_polska", ...), else the order's carrier.
std::string erli_tracking_carrier(const std::optional<ErliTracking>& tracking, std::string_view order_carrier);

// The product page link of a line (none when it has neither a link of its
// own nor a number and a name).
std::optional<std::string> erli_item_product_url(const ErliItem& item, std::string_view site_url);

// The order as the register stores it, checked with canonical_order_validate
// (whose failure is the adapter's). `clock` is read only when the order has
// neither "created" nor "updated".
[[nodiscard]] Result<orders::CanonicalOrder> erli_order_to_canonical(const ErliOrder& order, std::string_view owner,
                                                                     std::string_view login, const ErliImageMap& images,
                                                                     std::string_view site_url, Clock& clock);

}  // namespace kx::erli
