// domain/orders/order_replies.h
//
// The records in which orders and shipments reach the interface, and their
// writers: `OrderView` (64 keys) with its lines and active shipments, the
// order list, and `OrdersPage` with its status counts, carrier buckets and
// channels. The order register fills the values; these writers fix the wire
// form. Every key of a record is always written, in the order of the struct
// (an absent value as null, an empty list as []). Money travels as the
// decimal texts in which it is stored; no record here has a floating number.
// The shipments page writes the same `OrderView`, "channels" and
// "statusCounts" forms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shipments/shipment_status.h"
#include "support/json/reply_writer.h"

namespace kx::orders {

// The status bucket of an order.
enum class DerivedOrderStatus : std::uint8_t { Unpaid, ToShip, Cancelled, Sent, Archived };

// "nieoplacone", "do_wyslania", "anulowane", "wyslane", "archiwum": also the
// bucket names of the page's statements and the keys of "statusCounts".
std::string_view derived_order_status_text(DerivedOrderStatus status);

struct OrderItemView {
  std::optional<std::string> external_offer_id;
  std::optional<std::string> product_name;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> price;  // decimal text as stored
  std::optional<std::string> currency;
  std::optional<std::string> bought_at;
  std::optional<std::string> product_url;
  std::optional<std::string> image_url;
  bool operator==(const OrderItemView&) const = default;
};

struct ShipmentView {
  std::string id;  // the shipment's external id, not its row id
  std::string provider;
  std::string marketplace;
  std::optional<std::string> tracking_number;
  std::optional<std::string> carrier;
  std::optional<std::string> service;
  std::optional<std::string> label_path;
  shipments::ShipmentStatus status = shipments::ShipmentStatus::Created;
  std::optional<std::string> external_status;
  std::optional<std::string> created_at;
  bool operator==(const ShipmentView&) const = default;
};

struct OrderView {
  std::int64_t id = 0;  // the order's local row id
  std::string account_name;
  std::optional<std::string> account_display_name;
  std::string external_order_id;
  std::string marketplace;
  std::optional<std::string> message_to_seller;
  std::optional<std::string> delivery_cost;  // decimal text
  std::optional<std::string> delivery_currency;
  std::optional<std::string> external_order_status;
  std::optional<std::string> external_fulfillment_status;
  std::optional<std::string> total_to_pay;  // decimal text
  std::optional<std::string> currency;
  std::optional<std::string> external_updated_at;
  DerivedOrderStatus derived_status = DerivedOrderStatus::ToShip;
  std::string carrier = "other";        // never empty: "other" when the order has none
  std::vector<ShipmentView> shipments;  // the active ones
  std::optional<std::string> order_created_at;

  std::optional<std::string> buyer_login;
  std::optional<std::string> buyer_email;
  std::optional<std::string> buyer_first_name;
  std::optional<std::string> buyer_last_name;
  std::optional<std::string> buyer_company_name;
  std::optional<std::string> buyer_street;
  std::optional<std::string> buyer_city;
  std::optional<std::string> buyer_zip_code;
  std::optional<std::string> buyer_country;
  std::optional<std::string> buyer_phone;

  std::optional<std::string> delivery_method_id;
  std::optional<std::string> delivery_method_name;
  std::optional<std::string> delivery_first_name;
  std::optional<std::string> delivery_last_name;
  std::optional<std::string> delivery_street;
  std::optional<std::string> delivery_city;
  std::optional<std::string> delivery_zip_code;
  std::optional<std::string> delivery_country;
  std::optional<std::string> delivery_company;
  std::optional<std::string> delivery_phone;

  std::optional<std::string> pickup_point_id;
  std::optional<std::string> pickup_point_name;
  std::optional<std::string> pickup_description;
  std::optional<std::string> pickup_street;
  std::optional<std::string> pickup_zip_code;
  std::optional<std::string> pickup_city;
  std::optional<std::string> pickup_country;

  std::optional<std::string> payment_id;
  std::optional<std::string> payment_type;
  std::optional<std::string> payment_provider;
  std::optional<std::string> payment_finished_at;
  std::optional<std::string> payment_amount;
  std::optional<std::string> payment_currency;

  std::optional<bool> invoice_required;  // none without an invoice row
  std::optional<std::string> invoice_street;
  std::optional<std::string> invoice_city;
  std::optional<std::string> invoice_zip_code;
  std::optional<std::string> invoice_country;
  std::optional<std::string> invoice_company;
  std::optional<std::string> invoice_company_id_type;
  std::optional<std::string> invoice_company_id_value;
  std::optional<std::string> invoice_vat_payer_status;
  std::optional<std::string> invoice_tax_id;
  std::optional<std::string> invoice_first_name;
  std::optional<std::string> invoice_last_name;
  std::optional<std::string> invoice_due_date;

  std::vector<OrderItemView> items;
  bool operator==(const OrderView&) const = default;
};

// One sales channel of the page's facet: {marketplace, accountName, accountDisplayName, count}.
struct ChannelCount {
  std::string marketplace;
  std::string account_name;
  std::string account_display_name;
  std::int64_t count = 0;
  bool operator==(const ChannelCount&) const = default;
};

// One carrier (and delivery method) of the page's facet: {carrier, deliveryMethodName, count}.
struct CarrierBucket {
  std::string carrier;
  std::optional<std::string> delivery_method_name;
  std::int64_t count = 0;
  bool operator==(const CarrierBucket&) const = default;
};

// The reply of `get_orders_page`.
struct OrdersPage {
  std::vector<OrderView> orders;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t page_size = 20;
  // Bucket text (and "all") to count; written in ascending byte order.
  std::map<std::string, std::int64_t> status_counts;
  std::vector<CarrierBucket> carrier_buckets;
  std::vector<ChannelCount> channels;
  bool operator==(const OrdersPage&) const = default;
};

// One `OrderView` object.
void write_order_record_json(const OrderView& record, json::ReplyWriter& out);
// "[", the objects separated by ",", "]": the reply of `get_orders_ready_to_ship`.
void write_order_record_list_json(std::span<const OrderView> records, json::ReplyWriter& out);
// One `ShipmentView` object (an element of "shipments").
void write_shipment_record_json(const ShipmentView& record, json::ReplyWriter& out);
// The "items" member of an order.
void json_entry_order_items(json::ReplyWriter& out, std::span<const OrderItemView> items);
// The "channels" member of a page reply.
void json_entry_channels(json::ReplyWriter& out, std::span<const ChannelCount> channels);
// The "statusCounts" member of a page reply.
void json_entry_count_map(json::ReplyWriter& out, const std::map<std::string, std::int64_t>& counts);
// The whole `OrdersPage` object.
void write_orders_page_json(const OrdersPage& page, json::ReplyWriter& out);
// The reply of `get_order_details`: the order's object or null.
void write_order_details_json(const std::optional<OrderView>& record, json::ReplyWriter& out);

}  // namespace kx::orders
