// integrations/inpost_merchant/order_adapter.cpp
//
// See order_adapter.h.

#include "integrations/inpost_merchant/order_adapter.h"

#include <utility>

#include "support/money.h"
#include "support/text_helpers.h"

namespace kx::inpost_merchant {
namespace {

using orders::CanonicalFulfillmentStatus;
using orders::CanonicalOrderStatus;
using shipments::ShipmentStatus;

// Builds the register's order from one platform order in a single pass that reads only its
// arguments. The carrier is worked out first because the order and its shipments both carry it;
// the address parts are then taken once and shared by the buyer and the delivery group, and one
// total serves both the payment and the amount to pay. Missing parts become none or a default, so
// an incomplete order still maps. The parcels are walked twice: early for the fulfilment status,
// and at the end for the imported shipments.
std::optional<orders::MoneyData> money_of(const std::optional<ApiMoney>& money) {
  if (!money) return std::nullopt;
  MoneyValue value;
  if (money->amount) value.amount = money->amount->value;
  value.currency = money->currency;
  auto data = money_data_from_amount(value);
  if (!data) return std::nullopt;
  return orders::MoneyData{std::move(data->amount), std::move(data->currency)};
}

// A price that is absent and one the money conversion turns down both become 0.00 PLN, for places
// that need a concrete amount. The delivery cost calls money_of directly, so there an unknown
// price stays none.
orders::MoneyData money_or_zero(const std::optional<ApiMoney>& money) {
  auto data = money_of(money);
  return data ? std::move(*data) : orders::MoneyData{"0.00", "PLN"};
}

// Compares the exact upper-case text; the empty status of an order that came without one is not a
// cancellation.
bool cancelled(std::string_view status) { return status == "REFUSED" || status == "CANCELED" || status == "REJECTED"; }

// A missing status and an unknown one both give Created, so a new platform status does not stop
// the import; the shipment keeps the raw text beside it.
ShipmentStatus parcel_status(const std::optional<std::string>& status) {
  if (!status) return ShipmentStatus::Created;
  const std::string& s = *status;
  if (s == "SENT" || s == "IN_TRANSIT") return ShipmentStatus::InTransit;
  if (s == "READY_TO_PICKUP") return ShipmentStatus::ReadyForPickup;
  if (s == "DELIVERED") return ShipmentStatus::Delivered;
  if (s == "CANCELED" || s == "CANCELLED") return ShipmentStatus::Canceled;
  if (s == "ERROR" || s == "FAILED") return ShipmentStatus::Failed;
  return ShipmentStatus::Created;
}

}  // namespace

std::optional<std::string> inpost_address_street_line(const Address& address) {
  std::string line = address.street.value_or("") + " " + address.building.value_or("");
  // Trimming drops the joining space when street or building is missing: building "12" alone gives
  // "12". With street "Long", building "12" and flat "3" the result is "Long 12/3".
  std::string text(ascii_trim(line));
  if (address.flat && !address.flat->empty()) text += "/" + *address.flat;
  if (text.empty()) return std::nullopt;
  return text;
}

std::string inpost_merchant_carrier(const std::optional<Delivery>& delivery) {
  // The delivery type outranks the name, so an "APM" delivery is "inpost" even when its name
  // mentions another carrier.
  if (delivery && delivery->delivery_type && *delivery->delivery_type == "APM") return "inpost";
  const std::string name = ascii_lower(delivery && delivery->name ? *delivery->name : std::string());
  if (name.find("inpost") != std::string::npos || name.find("paczkomat") != std::string::npos) return "inpost";
  // A name such as "Kurier DPD" is lower-cased to "kurier dpd" and gives "dpd"; a name holding
  // several carriers gets the first in this list.
  for (const char* carrier : {"dpd", "dhl", "ups"})
    if (name.find(carrier) != std::string::npos) return carrier;
  return "other";
}

std::optional<orders::ImportedShipment> inpost_merchant_parcel_to_shipment(
    const Parcel& parcel, std::string_view carrier, const std::optional<std::string>& delivery_type) {
  // The tracking number doubles as the shipment's external id, so a parcel without one has nothing
  // to be identified by and is left out.
  if (!parcel.tracking_number || parcel.tracking_number->empty()) return std::nullopt;
  orders::ImportedShipment shipment;
  shipment.provider = std::string(kMerchantProvider);
  shipment.external_shipment_id = *parcel.tracking_number;
  shipment.tracking_number = *parcel.tracking_number;
  shipment.carrier = std::string(carrier);
  shipment.service = delivery_type;
  shipment.status = parcel_status(parcel.status);
  shipment.external_status = parcel.status;
  return shipment;
}

orders::CanonicalOrder inpost_merchant_order_to_canonical(const InpostMerchantOrder& order, std::string_view owner,
                                                          std::string_view login, const InpostOfferImageCache& images,
                                                          Clock& clock) {
  const std::optional<Delivery>& delivery = order.delivery;
  const std::optional<Customer>& customer = order.customer;
  const std::string carrier = inpost_merchant_carrier(delivery);

  orders::CanonicalOrder out;
  out.owner = std::string(owner);
  out.marketplace = std::string(kMerchantPlatform);
  out.account_name = std::string(login);
  out.external_order_id = order.id;
  // Falls back to the creation time, so this is none only when the order carries neither time.
  out.external_updated_at = order.updated_at ? order.updated_at : order.created_at;
  out.message_to_seller = order.comment;
  out.status = order.status;
  out.carrier = carrier;

  const bool is_cancelled = cancelled(order.status);
  const std::optional<std::string> payment_status =
      order.payment_details ? order.payment_details->payment_status : std::nullopt;
  // Cancellation is tested before payment, so a cancelled unpaid order is Canceled, not
  // PendingPayment. A missing payment status counts as Confirmed; only the exact "NOT_PAID" holds
  // an order back.
  if (is_cancelled) {
    out.canonical_status = CanonicalOrderStatus::Canceled;
  } else if (payment_status && *payment_status == "NOT_PAID") {
    out.canonical_status = CanonicalOrderStatus::PendingPayment;
  } else {
    out.canonical_status = CanonicalOrderStatus::Confirmed;
  }

  bool shipped = false;
  if (delivery) {
    for (const auto& parcel : delivery->parcels) {
      // The text comes from the first parcel that has a status, while any parcel can set the
      // shipped flag. Parcels "NEW" and then "SENT" give the text "NEW" with the canonical status
      // Shipped.
      if (!out.fulfillment_status && parcel.status) out.fulfillment_status = parcel.status;
      // A tracking number alone marks the order shipped, whatever the parcel's status says.
      if (parcel.tracking_number && !parcel.tracking_number->empty()) shipped = true;
      if (parcel.status &&
          (*parcel.status == "READY_TO_PICKUP" || *parcel.status == "DELIVERED" || *parcel.status == "SENT"))
        shipped = true;
    }
  }
  out.canonical_fulfillment_status = is_cancelled ? CanonicalFulfillmentStatus::Canceled
                                     : shipped    ? CanonicalFulfillmentStatus::Shipped
                                                  : CanonicalFulfillmentStatus::Unfulfilled;

  if (delivery) out.delivery_cost = money_of(delivery->price);
  const orders::MoneyData total = money_or_zero(order.final_price);
  out.total_to_pay = total;

  // The order's address: the delivery's, else the customer's.
  const Address* address = nullptr;
  // One address is taken whole and never mixed: if the delivery's address lacks a city, the city
  // stays none even when the customer's has one. The pointer refers into the order, so nothing is
  // copied until the parts are read.
  if (delivery && delivery->address)
    address = &*delivery->address;
  else if (customer && customer->address)
    address = &*customer->address;
  // The preference is the reverse of the address's: the customer's phone first, the delivery's
  // only when the customer has none. A present but empty phone still counts as present.
  std::optional<std::string> phone = customer && customer->phone_number ? customer->phone_number
                                     : delivery                         ? delivery->phone_number
                                                                        : std::nullopt;
  std::optional<std::string> street = address ? inpost_address_street_line(*address) : std::nullopt;
  std::optional<std::string> city = address ? address->city : std::nullopt;
  std::optional<std::string> zip = address ? address->post_code : std::nullopt;
  std::string country = address && address->country_code ? *address->country_code : std::string("PL");

  orders::CanonicalBuyer buyer;
  if (customer) {
    // The platform's customer record has no login field, so the e-mail serves as both.
    buyer.login = customer->email;
    buyer.email = customer->email;
    buyer.first_name = customer->first_name;
    buyer.last_name = customer->last_name;
  }
  buyer.street = street;
  buyer.city = city;
  buyer.zip_code = zip;
  buyer.country = country;
  buyer.phone = phone;
  out.buyer = std::move(buyer);

  orders::CanonicalDelivery group;
  if (delivery) {
    group.method_id = delivery->delivery_type;
    group.method_name = delivery->name;
  }
  if (customer) {
    // The receiver's name comes from the customer, since the delivery record holds no person's
    // name.
    group.first_name = customer->first_name;
    group.last_name = customer->last_name;
  }
  group.street = street;
  group.city = city;
  group.zip_code = zip;
  group.country_code = country;
  group.phone = phone;
  out.delivery = std::move(group);

  if (delivery && delivery->delivery_point) {
    orders::CanonicalPickupPoint point;
    point.id = *delivery->delivery_point;
    point.name = delivery->name;
    out.pickup = std::move(point);
  }

  orders::CanonicalPayment payment;
  // The payment takes the order's own id, as the payment details carry none.
  payment.id = order.id;
  payment.type = order.payment_details && order.payment_details->selected_payment_type
                     ? *order.payment_details->selected_payment_type
                     : std::string("ONLINE");
  payment.provider = std::string(kMerchantProvider);
  payment.paid_amount = total;
  out.payment = std::move(payment);

  // One time for every line; the clock only when the order carries none.
  std::string bought_at;
  if (order.created_at)
    bought_at = *order.created_at;
  else if (order.updated_at)
    bought_at = *order.updated_at;
  else if (!order.order_lines.empty())
    bought_at = format_rfc3339_utc(clock.now_utc());
  for (std::size_t n = 0; n < order.order_lines.size(); ++n) {
    const OrderLine& line = order.order_lines[n];
    orders::CanonicalOrderItem item;
    const Offer* offer = line.offer ? &*line.offer : nullptr;
    // A line without an offer id is named by its zero-based position: the third line of order "A1"
    // becomes "A1-line-2". The id therefore holds only while the platform keeps the lines in the
    // same order.
    item.external_offer_id = offer && offer->offer_id ? *offer->offer_id : order.id + "-line-" + std::to_string(n);
    item.product_name = offer && offer->product && offer->product->name ? *offer->product->name : std::string();
    // An absent, zero or negative quantity becomes 1, so an item never has fewer than one piece.
    item.quantity = line.quantity && *line.quantity >= 2 ? *line.quantity : 1;
    item.price = money_or_zero(offer ? offer->price : std::nullopt);
    item.bought_at = bought_at;
    // An offer not in the cache and one cached as having no picture both leave the image unset.
    if (auto found = images.find(item.external_offer_id); found != images.end() && found->second)
      item.image_url = found->second;
    out.items.push_back(std::move(item));
  }

  if (payment_status) out.platform_params.push_back({"payment_status", *payment_status});

  // A parcel carries no time of its own: the platform's last change of the
  // order that lists it (else the order's creation) dates it, never the
  // synchronisation that happens to read it.
  if (delivery) {
    for (const auto& parcel : delivery->parcels) {
      // Parcels without a tracking number return none here and are skipped, though they have
      // already counted towards the fulfilment status.
      if (auto shipment = inpost_merchant_parcel_to_shipment(parcel, carrier, delivery->delivery_type)) {
        shipment->created_at = order.updated_at ? order.updated_at : order.created_at;
        out.imported_shipments.push_back(std::move(*shipment));
      }
    }
  }
  // Added even when no parcel gave a shipment, so an empty shipment list still names the provider
  // it was read from.
  out.shipment_snapshot_providers.push_back(std::string(kMerchantProvider));
  return out;
}

}  // namespace kx::inpost_merchant
