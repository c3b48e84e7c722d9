// domain/orders/canonical_order.h
//
// `CanonicalOrder`: the platform-neutral order that the marketplace
// adapters (Allegro, Erli, the InPost merchant platform) map their orders
// into and hand to the order repository, which checks it with
// `canonical_order_validate` and stores it. The record lives only between an
// adapter and the repository; the read side works on the stored rows.
// Texts are UTF-8; an absent optional is stored as SQL NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shipments/shipment_status.h"
#include "support/app_error.h"

namespace kx::orders {

// A marketplace amount: the decimal text as received ("129.99") and a
// three-letter currency. Stored exactly as given.
struct MoneyData {
  std::string amount;
  std::string currency;
  bool operator==(const MoneyData&) const = default;
};

// Written to the database as the names in capitals (PENDING_PAYMENT, ...).
enum class CanonicalOrderStatus : std::uint8_t { PendingPayment, Confirmed, Canceled, Returned };
enum class CanonicalFulfillmentStatus : std::uint8_t { Unfulfilled, Processing, Shipped, Delivered, Canceled };

std::string_view canonical_order_status_text(CanonicalOrderStatus status);
std::string_view canonical_fulfillment_status_text(CanonicalFulfillmentStatus status);
// Exact, case-sensitive; none for any other text.
std::optional<CanonicalOrderStatus> canonical_order_status_from_text(std::string_view text);
std::optional<CanonicalFulfillmentStatus> canonical_fulfillment_status_from_text(std::string_view text);

struct CanonicalBuyer {
  std::optional<std::string> buyer_id, login, email, first_name, last_name, company_name, street, city, zip_code,
      country, phone;
};

struct CanonicalDelivery {
  std::optional<std::string> method_id, method_name, first_name, last_name, street, city, zip_code, country_code,
      company, phone;
};

struct CanonicalInvoice {
  std::optional<std::string> street, city, zip_code, country, company, company_id_type, company_id_value,
      vat_payer_status, tax_id, first_name, last_name, due_date;
  bool required = false;
};

struct CanonicalPickupPoint {
  std::string id;  // the point's id on the carrier's or marketplace's side
  std::optional<std::string> name, description, street, zip_code, city, country;
};

struct CanonicalPayment {
  std::optional<std::string> id, type, provider, finished_at;
  std::optional<MoneyData> paid_amount;
};

struct CanonicalOrderItem {
  std::string external_offer_id;
  std::string product_name;
  MoneyData price;        // of one unit
  std::string bought_at;  // RFC 3339, not checked
  std::optional<std::string> product_url;
  std::optional<std::string> image_url;
  std::int64_t quantity = 1;
};

struct CanonicalPlatformParam {
  std::string key;
  std::string value;
};

// A shipment that the marketplace reports for the order; the repository
// stamps its creation time.
struct ImportedShipment {
  std::string provider;  // the reporting source, e.g. "allegro_order_tracking"
  std::string external_shipment_id;
  std::optional<std::string> tracking_number, carrier, service, external_status;
  shipments::ShipmentStatus status = shipments::ShipmentStatus::Created;
  // When the platform had the parcel (RFC 3339); none: the import's time.
  std::optional<std::string> created_at;
};

struct CanonicalOrder {
  std::string owner;
  std::string marketplace;
  std::string account_name;
  std::string external_order_id;
  std::optional<std::string> message_to_seller;
  std::optional<std::string> status;              // the marketplace's own word
  std::optional<std::string> fulfillment_status;  // the marketplace's own word
  std::optional<MoneyData> delivery_cost;
  std::optional<MoneyData> total_to_pay;
  std::optional<std::string> external_updated_at;  // RFC 3339 with an offset
  std::string carrier;                             // may be empty
  std::optional<CanonicalBuyer> buyer;
  std::optional<CanonicalDelivery> delivery;
  std::optional<CanonicalInvoice> invoice;
  std::optional<CanonicalPickupPoint> pickup;
  std::optional<CanonicalPayment> payment;
  std::vector<CanonicalOrderItem> items;
  std::vector<CanonicalPlatformParam> platform_params;
  std::vector<ImportedShipment> imported_shipments;
  // Providers for which `imported_shipments` is the complete list: stored
  // source shipments of such a provider that the list omits are cancelled.
  std::vector<std::string> shipment_snapshot_providers;
  CanonicalOrderStatus canonical_status = CanonicalOrderStatus::Confirmed;
  CanonicalFulfillmentStatus canonical_fulfillment_status = CanonicalFulfillmentStatus::Unfulfilled;
};

// The first failed check, as kind InvalidOrderData (logged), in this order:
//   1. owner, account_name, external_order_id not blank, at most 256 bytes
//      ("order.canonical.invalid_identity", "invalid field: {name}");
//   2. a present external_updated_at reads as RFC 3339
//      ("order.canonical.invalid_external_updated_at");
//   3. a present pickup point has a non-blank id ("order.canonical.empty_pickup_id");
//   4. each item: non-blank offer id and name, quantity >= 1
//      ("order.canonical.invalid_item", "invalid item at index {i}"), then its
//      price by the money rule ("order.canonical.invalid_item_money");
//   5. delivery_cost, then total_to_pay, by the money rule ("order.canonical.invalid_money");
//   6. imported shipments: non-blank ids, no (provider, id) twice
//      ("order.canonical.invalid_shipment");
//   7. no snapshot provider twice ("order.canonical.duplicate_shipment_scope");
//      when the list is not empty, every imported shipment's provider is in
//      it ("order.canonical.shipment_outside_snapshot_scope");
//   8. platform parameter keys non-blank and unique ("order.canonical.invalid_platform_param").
// Money rule: exactly three capitals A-Z, then an amount in plain decimal
// form (sign, digits, point, exponent; no blanks, no comma) that is finite
// and not below zero. Blank is empty or Unicode white space only; equality
// is byte equality.
[[nodiscard]] Status canonical_order_validate(const CanonicalOrder& order);

// Whether the text is valid money by the rule above (no error made).
bool money_is_valid(const MoneyData& money);

}  // namespace kx::orders
