// integrations/erli/order_adapter.cpp
//
// See order_adapter.h.

#include "integrations/erli/order_adapter.h"

#include <array>
#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "integrations/erli/client.h"
#include "support/carriers.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::erli {
namespace {

using orders::CanonicalFulfillmentStatus;
using orders::CanonicalOrderStatus;
using shipments::ShipmentStatus;

// Builds a CanonicalOrder from one parsed Erli order in a single pass: header fields first, then
// the two canonical statuses from the word tables below, then buyer, delivery, payment, lines and
// the tracked parcel, with validation last. The helpers settle one value each and answer missing
// input with none or a default instead of failing. Order matters inside the pass, because the
// payment reuses the total and the parcel reuses the carrier and the update time set at the start.
// The table words are already in lower case without separators, the form in which statuses are
// compared.
constexpr std::array<std::string_view, 6> kShippedWords = {"sent",     "shipped",  "readytopickup",
                                                           "ontheway", "received", "delivered"};
constexpr std::array<std::string_view, 2> kCancelWords = {"cancelled", "canceled"};
constexpr std::array<std::string_view, 1> kReturnedWord = {"returned"};
// A parcel on its way back already counts as a return, but only in the seller status; the order
// status is tested against "returned" alone.
constexpr std::array<std::string_view, 2> kSellerReturnedWords = {"returned", "returningtosender"};
constexpr std::array<std::string_view, 1> kPendingWord = {"pending"};
constexpr std::array<std::string_view, 2> kDeliveredWords = {"received", "delivered"};

// An absent status matches no table, so it falls through to the last branch of the caller's chain.
template <std::size_t N>
bool matches(const std::optional<std::string>& text, const std::array<std::string_view, N>& names) {
  return text && matches_known_name_normalized(*text, names);
}

orders::MoneyData money(std::optional<std::int64_t> minor_units) {
  MoneyData value = money_from_minor_units_pln(minor_units);
  return {std::move(value.amount), std::move(value.currency)};
}

// Absent and unknown words both give Created, so a word Erli adds later does not stop the import.
// Returned parcels become Failed here; the return itself shows in the order's canonical status.
ShipmentStatus tracking_shipment_status(const std::optional<std::string>& status) {
  if (!status) return ShipmentStatus::Created;
  const std::string word = normalize_alnum_lowercase(*status);
  if (word == "sent" || word == "shipped" || word == "ontheway") return ShipmentStatus::InTransit;
  if (word == "readytopickup") return ShipmentStatus::ReadyForPickup;
  if (word == "received" || word == "delivered") return ShipmentStatus::Delivered;
  if (word == "canceled" || word == "cancelled") return ShipmentStatus::Canceled;
  if (word == "error" || word == "failed" || word == "returned" || word == "returningtosender")
    return ShipmentStatus::Failed;
  return ShipmentStatus::Created;
}

// A text of decimal digits (optional sign), or a JSON integer, that fits 64 bits.
std::optional<std::int64_t> product_number(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // is_number_integer also accepts unsigned values, and reading one above INT64_MAX as signed
    // would change it: 9223372036854775808 gives none instead of a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = utf8_trim(value.get_ref<const std::string&>());
  // from_chars takes a leading minus but not a plus, so the plus is dropped first: "+42" reads as
  // 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t digits_from = text.front() == '-' ? 1 : 0;
  if (digits_from == text.size()) return std::nullopt;
  for (std::size_t i = digits_from; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t number = 0;
  // The digits are already checked, so what can still fail here is the range: a text too large for
  // 64 bits gives none.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::string> street_line(const ErliAddress* address) {
  if (!address) return std::nullopt;
  // Trimming the joined text removes the space left by a missing half: "Polna" and "5" give "Polna
  // 5", a number alone gives "5", and neither gives none.
  std::string line = address->street.value_or("") + " " + address->building_number.value_or("");
  std::string_view trimmed = utf8_trim(line);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// The result is both the line's external_offer_id and the key looked up in the image map, so
// whoever fills that map must derive its keys in the same order of preference.
std::optional<std::string> erli_item_key(const ErliItem& item) {
  if (item.external_id) return *item.external_id;
  if (item.id) return std::to_string(*item.id);
  if (item.ean) return *item.ean;
  if (item.sku) return *item.sku;
  return std::nullopt;
}

// Substrings are tested from top to bottom and the first hit wins: "Kurier DPD" gives "dpd", and a
// name holding both "inpost" and "dpd" gives "inpost". No delivery or no name leaves an empty
// text, hence "other".
std::string erli_carrier(const std::optional<ErliDelivery>& delivery) {
  const std::string name = delivery && delivery->name ? utf8_to_lower(*delivery->name) : std::string();
  auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  if (has("inpost") || has("paczkomat")) return "inpost";
  if (has("dpd")) return "dpd";
  if (has("dhl")) return "dhl";
  if (has("ups")) return "ups";
  if (has("orlen") || has("ruch")) return "orlen";
  return "other";
}

std::string erli_tracking_carrier(const std::optional<ErliTracking>& tracking, std::string_view order_carrier) {
  // A vendor of white space only counts as absent, so the order's carrier is used.
  if (tracking && tracking->vendor && !utf8_trim(*tracking->vendor).empty())
    return std::string(normalize_carrier_name(*tracking->vendor));
  return std::string(order_carrier);
}

// Works in two stages: a ready link among the line's undeclared keys, else a page address built
// from a product number and a slug.
std::optional<std::string> erli_item_product_url(const ErliItem& item, std::string_view site_url) {
  for (const char* name : {"url", "productUrl", "offerUrl", "externalUrl", "link"}) {
    auto found = item.other.find(name);
    if (found == item.other.end() || !found->second.is_string()) continue;
    std::string_view text = utf8_trim(found->second.get_ref<const std::string&>());
    if (text.size() >= 4 && text.starts_with("http")) return std::string(text);
    // The first key holding a text ends the search even when that text is not an http link; the
    // address is then built below. Keys that are missing or hold another type are passed over.
    break;
  }
  // The first present key decides; when it gives no number, the line's id.
  std::optional<std::int64_t> number;
  for (const char* name : {"marketplaceId", "productId", "erliId"}) {
    auto found = item.other.find(name);
    if (found == item.other.end()) continue;
    number = product_number(found->second);
    break;
  }
  if (!number) number = item.id;
  if (!number) return std::nullopt;
  std::optional<std::string> slug;
  // A blank slug counts as missing, so the product name takes its place.
  if (auto found = item.other.find("slug"); found != item.other.end() && found->second.is_string()) {
    std::string_view text = utf8_trim(found->second.get_ref<const std::string&>());
    if (!text.empty()) slug = std::string(text);
  }
  if (!slug) slug = item.name;
  if (!slug) return std::nullopt;
  return erli_product_page_url(site_url, *slug, *number);
}

Result<orders::CanonicalOrder> erli_order_to_canonical(const ErliOrder& order, std::string_view owner,
                                                       std::string_view login, const ErliImageMap& images,
                                                       std::string_view site_url, Clock& clock) {
  orders::CanonicalOrder out;
  out.owner = std::string(owner);
  out.marketplace = std::string(kErliPlatform);
  out.account_name = std::string(login);
  out.external_order_id = order.id;
  out.external_updated_at = order.updated ? order.updated : order.created;
  out.message_to_seller = order.comment;
  out.status = order.status;
  const std::optional<std::string> tracking_status =
      order.delivery_tracking ? order.delivery_tracking->status : std::nullopt;
  const std::optional<std::string> tracking_number =
      order.delivery_tracking ? order.delivery_tracking->tracking_number : std::nullopt;
  // The raw text prefers the tracking status, while the canonical fulfilment further down looks at
  // both sources.
  out.fulfillment_status = tracking_status ? tracking_status : order.seller_status;
  out.total_to_pay = money(order.total_price);
  out.delivery_cost = money(order.delivery ? order.delivery->price : std::nullopt);
  out.carrier = erli_carrier(order.delivery);
  if (order.payment && order.payment->status) out.platform_params.push_back({"payment_status", *order.payment->status});

  // The first match wins, so a cancellation by either side outranks the rest: status "pending"
  // with seller status "cancelled" gives Canceled. Unknown or absent words end as Confirmed.
  if (matches(order.status, kCancelWords) || matches(order.seller_status, kCancelWords)) {
    out.canonical_status = CanonicalOrderStatus::Canceled;
  } else if (matches(order.status, kPendingWord)) {
    out.canonical_status = CanonicalOrderStatus::PendingPayment;
  } else if (matches(order.status, kReturnedWord) || matches(order.seller_status, kSellerReturnedWords)) {
    out.canonical_status = CanonicalOrderStatus::Returned;
  } else {
    out.canonical_status = CanonicalOrderStatus::Confirmed;
  }
  // Delivered must be tested before shipped, because the shipped table also holds "received" and
  // "delivered". A non-empty tracking number is enough for Shipped, even without any status word.
  if (matches(order.seller_status, kDeliveredWords) || matches(tracking_status, kDeliveredWords)) {
    out.canonical_fulfillment_status = CanonicalFulfillmentStatus::Delivered;
  } else if (matches(order.seller_status, kShippedWords) || matches(tracking_status, kShippedWords) ||
             (tracking_number && !tracking_number->empty())) {
    out.canonical_fulfillment_status = CanonicalFulfillmentStatus::Shipped;
  } else {
    out.canonical_fulfillment_status = CanonicalFulfillmentStatus::Unfulfilled;
  }

  // Points into `order` without copying; null when the user or the address is missing, which
  // `street_line` and `part` both accept.
  const ErliAddress* address = order.user && order.user->delivery_address ? &*order.user->delivery_address : nullptr;
  const std::optional<std::string> street = street_line(address);
  // Only a missing country becomes "PL"; one that is present but empty is kept.
  const std::string country = address && address->country ? *address->country : std::string("PL");
  auto part = [&](std::optional<std::string> ErliAddress::*member) -> std::optional<std::string> {
    return address ? address->*member : std::nullopt;
  };

  orders::CanonicalBuyer buyer;
  if (order.user) {
    // ErliUser has no login of its own, so the e-mail fills both fields.
    buyer.login = order.user->email;
    buyer.email = order.user->email;
  }
  buyer.first_name = part(&ErliAddress::first_name);
  buyer.last_name = part(&ErliAddress::last_name);
  buyer.company_name = part(&ErliAddress::company_name);
  buyer.street = street;
  buyer.city = part(&ErliAddress::city);
  buyer.zip_code = part(&ErliAddress::zip);
  buyer.country = country;
  buyer.phone = part(&ErliAddress::phone);
  out.buyer = std::move(buyer);

  orders::CanonicalDelivery delivery;
  if (order.delivery) {
    delivery.method_id = order.delivery->type_id;
    delivery.method_name = order.delivery->name;
  }
  delivery.first_name = part(&ErliAddress::first_name);
  delivery.last_name = part(&ErliAddress::last_name);
  delivery.street = street;
  delivery.city = part(&ErliAddress::city);
  delivery.zip_code = part(&ErliAddress::zip);
  delivery.country_code = country;
  delivery.company = part(&ErliAddress::company_name);
  delivery.phone = part(&ErliAddress::phone);
  out.delivery = std::move(delivery);

  // A pickup place without an id is left out, even when it has a name.
  if (order.delivery && order.delivery->pickup_place && order.delivery->pickup_place->id) {
    orders::CanonicalPickupPoint point;
    point.id = *order.delivery->pickup_place->id;
    point.name = order.delivery->pickup_place->name;
    out.pickup = std::move(point);
  }

  orders::CanonicalPayment payment;
  // ErliPayment carries only a status, so the order id serves as the payment id.
  payment.id = order.id;
  // An order without a delivery part counts as ONLINE.
  payment.type = order.delivery && order.delivery->cod ? "CASH_ON_DELIVERY" : "ONLINE";
  payment.provider = "erli";
  payment.paid_amount = out.total_to_pay;
  out.payment = std::move(payment);

  if (order.items) {
    // One time is shared by all lines. The clock is read only when there is at least one line to
    // stamp, so an empty order never touches it.
    std::string bought_at;
    if (order.created)
      bought_at = *order.created;
    else if (order.updated)
      bought_at = *order.updated;
    else if (!order.items->empty())
      bought_at = format_rfc3339_utc(clock.now_utc());
    for (std::size_t n = 0; n < order.items->size(); ++n) {
      const ErliItem& line = (*order.items)[n];
      orders::CanonicalOrderItem item;
      auto key = erli_item_key(line);
      // A line without any key is named by its position, so the first line of order "A1" becomes
      // "A1-line-0". That name changes if Erli lists the lines in another order.
      item.external_offer_id = key ? std::move(*key) : order.id + "-line-" + std::to_string(n);
      item.product_name = line.name.value_or("");
      // Missing, zero and negative quantities all become 1.
      item.quantity = line.quantity && *line.quantity >= 2 ? *line.quantity : 1;
      item.price = money(line.unit_price);
      item.bought_at = bought_at;
      if (auto found = images.find(item.external_offer_id); found != images.end()) item.image_url = found->second;
      item.product_url = erli_item_product_url(line, site_url);
      out.items.push_back(std::move(item));
    }
  }

  // No parcel is imported without a number, since the number is also its external id; ErliTracking
  // holds no other identifier.
  if (tracking_number && !tracking_number->empty()) {
    orders::ImportedShipment shipment;
    shipment.provider = std::string(kErliProvider);
    shipment.external_shipment_id = *tracking_number;
    shipment.tracking_number = *tracking_number;
    shipment.carrier = erli_tracking_carrier(order.delivery_tracking, out.carrier);
    // Tracking has no time of its own, so the order's update time, or else its creation time,
    // stands in.
    shipment.created_at = out.external_updated_at;
    shipment.service = order.delivery ? order.delivery->type_id : std::nullopt;
    shipment.external_status = tracking_status;
    shipment.status = tracking_shipment_status(tracking_status);
    out.imported_shipments.push_back(std::move(shipment));
  }
  // Added even when no parcel was imported, so an order without tracking still names the provider.
  out.shipment_snapshot_providers.push_back(std::string(kErliProvider));

  if (out.marketplace != kErliPlatform) {
    return fail(app_error_new(AppErrorKey::InvalidOrderData, "order.adapter.platform_mismatch",
                              "adapter platform=erli, mapped platform=" + out.marketplace));
  }
  // Runs last because it needs the finished order; on failure the caller gets the error and no
  // partial order.
  TRY_STATUS(orders::canonical_order_validate(out));
  return out;
}

}  // namespace kx::erli
