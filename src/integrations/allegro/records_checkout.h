// integrations/allegro/records_checkout.h
//
// Allegro's checkout form (one order) and everything it holds, as the order
// synchronisation reads it: a page of forms from the reply taken as text,
// one form from a reply's bytes, and the shipments of a form from bytes.
// Both sources accept exactly the same documents. The records are read,
// never written back; texts are kept exactly as received, date-times are
// held in UTC, and a missing optional member is none, not an empty record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::allegro {

using json::Date;
using json::DateTime;

// An amount with its currency; the amount is Allegro's decimal text, kept
// uninterpreted (a JSON number is refused).
struct Money {
  std::string amount;
  std::string currency;
  bool operator==(const Money&) const = default;
};
constexpr auto json_record(std::type_identity<Money>) {
  using namespace kx::json;
  return record<Money>("Money", field("amount", &Money::amount), field("currency", &Money::currency));
}

// The offer (listing) a line item was bought from.
struct Offer {
  std::string id;
  std::string name;
  bool operator==(const Offer&) const = default;
};
constexpr auto json_record(std::type_identity<Offer>) {
  using namespace kx::json;
  return record<Offer>("Offer", field("id", &Offer::id), field("name", &Offer::name));
}

struct LineItem {
  Offer offer;
  std::optional<std::uint32_t> quantity;  // none: one unit
  std::optional<Money> price;
  DateTime bought_at;
  bool operator==(const LineItem&) const = default;
};
constexpr auto json_record(std::type_identity<LineItem>) {
  using namespace kx::json;
  using R = LineItem;
  return record<R>("LineItem", field("offer", &R::offer), field("quantity", &R::quantity), field("price", &R::price),
                   field("boughtAt", &R::bought_at));
}

struct Summary {
  std::optional<Money> total_to_pay;
  bool operator==(const Summary&) const = default;
};
constexpr auto json_record(std::type_identity<Summary>) {
  using namespace kx::json;
  return record<Summary>("Summary", field("totalToPay", &Summary::total_to_pay));
}

struct Marketplace {
  std::string id;  // "allegro-pl", ...
  bool operator==(const Marketplace&) const = default;
};
constexpr auto json_record(std::type_identity<Marketplace>) {
  using namespace kx::json;
  return record<Marketplace>("Marketplace", field("id", &Marketplace::id));
}

// --- buyer, payment, delivery

// The buyer's own address: "postCode" (not "zipCode"), city before it.
struct BuyerAddress {
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> post_code;
  std::optional<std::string> country_code;
  bool operator==(const BuyerAddress&) const = default;
};
constexpr auto json_record(std::type_identity<BuyerAddress>) {
  using namespace kx::json;
  using R = BuyerAddress;
  return record<R>("BuyerAddress", field("street", &R::street), field("city", &R::city),
                   field("postCode", &R::post_code), field("countryCode", &R::country_code));
}

struct Buyer {
  std::string id;
  std::optional<std::string> email;
  std::string login;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> company_name;
  std::optional<std::string> phone_number;
  std::optional<BuyerAddress> address;
  bool operator==(const Buyer&) const = default;
};
constexpr auto json_record(std::type_identity<Buyer>) {
  using namespace kx::json;
  using R = Buyer;
  return record<R>("Buyer", field("id", &R::id), field("email", &R::email), field("login", &R::login),
                   field("firstName", &R::first_name), field("lastName", &R::last_name),
                   field("companyName", &R::company_name), field("phoneNumber", &R::phone_number),
                   field("address", &R::address));
}

struct Payment {
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<std::string> provider;
  std::optional<DateTime> finished_at;
  std::optional<Money> paid_amount;
  bool operator==(const Payment&) const = default;
};
constexpr auto json_record(std::type_identity<Payment>) {
  using namespace kx::json;
  using R = Payment;
  return record<R>("Payment", field("id", &R::id), field("type", &R::type), field("provider", &R::provider),
                   field("finishedAt", &R::finished_at), field("paidAmount", &R::paid_amount));
}

struct DeliveryAddress {
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> zip_code;
  std::optional<std::string> country_code;
  std::optional<std::string> company_name;
  std::optional<std::string> phone_number;
  bool operator==(const DeliveryAddress&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryAddress>) {
  using namespace kx::json;
  using R = DeliveryAddress;
  return record<R>("DeliveryAddress", field("firstName", &R::first_name), field("lastName", &R::last_name),
                   field("street", &R::street), field("city", &R::city), field("zipCode", &R::zip_code),
                   field("countryCode", &R::country_code), field("companyName", &R::company_name),
                   field("phoneNumber", &R::phone_number));
}

// The delivery method the buyer chose; the order's carrier comes from its name.
struct DeliveryMethod {
  std::string id;
  std::string name;
  bool operator==(const DeliveryMethod&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryMethod>) {
  using namespace kx::json;
  return record<DeliveryMethod>("DeliveryMethod", field("id", &DeliveryMethod::id),
                                field("name", &DeliveryMethod::name));
}

// A pickup point's address: postal code before city.
struct PickupAddress {
  std::optional<std::string> street;
  std::optional<std::string> zip_code;
  std::optional<std::string> city;
  std::optional<std::string> country_code;
  bool operator==(const PickupAddress&) const = default;
};
constexpr auto json_record(std::type_identity<PickupAddress>) {
  using namespace kx::json;
  using R = PickupAddress;
  return record<R>("PickupAddress", field("street", &R::street), field("zipCode", &R::zip_code),
                   field("city", &R::city), field("countryCode", &R::country_code));
}

struct PickupPoint {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<PickupAddress> address;
  bool operator==(const PickupPoint&) const = default;
};
constexpr auto json_record(std::type_identity<PickupPoint>) {
  using namespace kx::json;
  using R = PickupPoint;
  return record<R>("PickupPoint", field("id", &R::id), field("name", &R::name), field("description", &R::description),
                   field("address", &R::address));
}

// How the order is to be delivered (not the InPost merchant record of the
// same name).
struct Delivery {
  std::optional<DeliveryAddress> address;
  std::optional<DeliveryMethod> method;
  std::optional<PickupPoint> pickup_point;
  std::optional<Money> cost;
  std::optional<bool> smart;
  bool operator==(const Delivery&) const = default;
};
constexpr auto json_record(std::type_identity<Delivery>) {
  using namespace kx::json;
  using R = Delivery;
  return record<R>("Delivery", field("address", &R::address), field("method", &R::method),
                   field("pickupPoint", &R::pickup_point), field("cost", &R::cost), field("smart", &R::smart));
}

// --- invoice request and fulfilment

struct InvoiceId {
  std::string type;
  std::string value;
  bool operator==(const InvoiceId&) const = default;
};
constexpr auto json_record(std::type_identity<InvoiceId>) {
  using namespace kx::json;
  return record<InvoiceId>("InvoiceId", field("type", &InvoiceId::type), field("value", &InvoiceId::value));
}

struct InvoiceCompany {
  std::optional<std::string> name;
  std::optional<std::vector<InvoiceId>> ids;  // an empty list differs from none
  std::optional<std::string> vat_payer_status;
  std::optional<std::string> tax_id;
  bool operator==(const InvoiceCompany&) const = default;
};
constexpr auto json_record(std::type_identity<InvoiceCompany>) {
  using namespace kx::json;
  using R = InvoiceCompany;
  return record<R>("InvoiceCompany", field("name", &R::name), field("ids", &R::ids),
                   field("vatPayerStatus", &R::vat_payer_status), field("taxId", &R::tax_id));
}

struct InvoiceNaturalPerson {
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  bool operator==(const InvoiceNaturalPerson&) const = default;
};
constexpr auto json_record(std::type_identity<InvoiceNaturalPerson>) {
  using namespace kx::json;
  using R = InvoiceNaturalPerson;
  return record<R>("InvoiceNaturalPerson", field("firstName", &R::first_name), field("lastName", &R::last_name));
}

// Company and private person may both be present; neither is required.
struct InvoiceAddress {
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> zip_code;
  std::optional<std::string> country_code;
  std::optional<InvoiceCompany> company;
  std::optional<InvoiceNaturalPerson> natural_person;
  bool operator==(const InvoiceAddress&) const = default;
};
constexpr auto json_record(std::type_identity<InvoiceAddress>) {
  using namespace kx::json;
  using R = InvoiceAddress;
  return record<R>("InvoiceAddress", field("street", &R::street), field("city", &R::city),
                   field("zipCode", &R::zip_code), field("countryCode", &R::country_code),
                   field("company", &R::company), field("naturalPerson", &R::natural_person));
}

// The buyer's invoice request inside an order (not a sales invoice).
struct Invoice {
  bool required = false;
  std::optional<InvoiceAddress> address;
  std::optional<Date> due_date;
  bool operator==(const Invoice&) const = default;
};
constexpr auto json_record(std::type_identity<Invoice>) {
  using namespace kx::json;
  return record<Invoice>("Invoice", field("required", &Invoice::required), field("address", &Invoice::address),
                         field("dueDate", &Invoice::due_date));
}

struct ShipmentSummary {
  std::optional<std::string> line_items_sent;  // "ALL", "SOME", ... any text
  bool operator==(const ShipmentSummary&) const = default;
};
constexpr auto json_record(std::type_identity<ShipmentSummary>) {
  using namespace kx::json;
  return record<ShipmentSummary>("ShipmentSummary", field("lineItemsSent", &ShipmentSummary::line_items_sent));
}

struct Fulfillment {
  std::string status;  // any text; the synchronisation interprets it
  std::optional<ShipmentSummary> shipment_summary;
  bool operator==(const Fulfillment&) const = default;
};
constexpr auto json_record(std::type_identity<Fulfillment>) {
  using namespace kx::json;
  return record<Fulfillment>("Fulfillment", field("status", &Fulfillment::status),
                             field("shipmentSummary", &Fulfillment::shipment_summary));
}

// --- the checkout form and its pages

struct OrderForm {
  std::string id;
  std::optional<std::string> message_to_seller;
  Buyer buyer;
  std::optional<Payment> payment;
  std::string status;
  Fulfillment fulfillment;
  Delivery delivery;
  Invoice invoice;
  std::vector<LineItem> line_items;
  Marketplace marketplace;
  Summary summary;
  DateTime updated_at;
  bool operator==(const OrderForm&) const = default;
};
constexpr auto json_record(std::type_identity<OrderForm>) {
  using namespace kx::json;
  using R = OrderForm;
  return record<R>(
      "OrderForm", field("id", &R::id), field("messageToSeller", &R::message_to_seller), field("buyer", &R::buyer),
      field("payment", &R::payment), field("status", &R::status), field("fulfillment", &R::fulfillment),
      field("delivery", &R::delivery), field("invoice", &R::invoice), field("lineItems", &R::line_items),
      field("marketplace", &R::marketplace), field("summary", &R::summary), field("updatedAt", &R::updated_at));
}

// One page of GET /order/checkout-forms, read from the reply text.
struct CheckoutFormsPage {
  std::vector<OrderForm> checkout_forms;
  bool operator==(const CheckoutFormsPage&) const = default;
};
constexpr auto json_record(std::type_identity<CheckoutFormsPage>) {
  using namespace kx::json;
  return record<CheckoutFormsPage>("CheckoutFormsPage", field("checkoutForms", &CheckoutFormsPage::checkout_forms));
}

// The same page with each form kept as written, so the forms can be read one
// by one and one that does not read costs only itself. The list itself must
// still be well formed.
struct CheckoutFormsRawPage {
  std::vector<json::RawJson> checkout_forms;
  bool operator==(const CheckoutFormsRawPage&) const = default;
};
constexpr auto json_record(std::type_identity<CheckoutFormsRawPage>) {
  using namespace kx::json;
  return record<CheckoutFormsRawPage>("CheckoutFormsPage",
                                      field("checkoutForms", &CheckoutFormsRawPage::checkout_forms));
}

// Only the id of a checkout form, for one that does not read whole.
struct CheckoutFormId {
  std::string id;
  bool operator==(const CheckoutFormId&) const = default;
};
constexpr auto json_record(std::type_identity<CheckoutFormId>) {
  using namespace kx::json;
  return record<CheckoutFormId>("OrderForm", field("id", &CheckoutFormId::id));
}

// One shipment Allegro lists for a checkout form.
struct OrderShipment {
  std::optional<std::string> id;
  std::optional<std::string> waybill;
  std::optional<std::string> carrier_id;
  std::optional<std::string> carrier_name;
  bool operator==(const OrderShipment&) const = default;
};
constexpr auto json_record(std::type_identity<OrderShipment>) {
  using namespace kx::json;
  using R = OrderShipment;
  return record<R>("OrderShipment", field("id", &R::id), field("waybill", &R::waybill),
                   field("carrierId", &R::carrier_id), field("carrierName", &R::carrier_name));
}

// The reply listing a checkout form's shipments; an absent list is empty.
struct OrderShipmentsResp {
  std::vector<OrderShipment> shipments;
  bool operator==(const OrderShipmentsResp&) const = default;
};
constexpr auto json_record(std::type_identity<OrderShipmentsResp>) {
  using namespace kx::json;
  return record<OrderShipmentsResp>("OrderShipmentsResp", defaulted("shipments", &OrderShipmentsResp::shipments));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::OrderForm);
KX_JSON_EXTERN_READERS(kx::allegro::CheckoutFormsPage);
KX_JSON_EXTERN_READERS(kx::allegro::CheckoutFormsRawPage);
KX_JSON_EXTERN_READERS(kx::allegro::CheckoutFormId);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::OrderForm>);
KX_JSON_EXTERN_READERS(kx::allegro::OrderShipmentsResp);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::OrderShipment>);
