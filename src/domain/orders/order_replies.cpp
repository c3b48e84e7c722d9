// domain/orders/order_replies.cpp
#include "domain/orders/order_replies.h"

#include <array>

namespace kx::orders {

using json::json_entry_bool;
using json::json_entry_i64;
using json::json_entry_opt_bool;
using json::json_entry_opt_i64;
using json::json_entry_u64;
using json::json_map_entry_opt_str;
using json::json_map_entry_str;
using json::ReplyWriter;

// The enumerator's numeric value is the index into the text table, so the function needs one of
// the declared enumerators and looks nothing up by name. Cancelled, for example, has the value 2
// and yields "anulowane".
std::string_view derived_order_status_text(DerivedOrderStatus status) {
  // The texts stand in the declaration order of `DerivedOrderStatus`. Reordering the enum, or
  // adding a value in its middle, requires the same change here, otherwise every later bucket gets
  // its neighbour's text without a compile error.
  static constexpr std::array<std::string_view, 5> kTexts{"nieoplacone", "do_wyslania", "anulowane", "wyslane",
                                                          "archiwum"};
  return kTexts[static_cast<std::size_t>(status)];
}

// Writes a bare object without a key, so it can serve as an array element. The object must be
// closed before the caller writes the next element; no separators are written here, that is left
// to the writer.
void write_shipment_record_json(const ShipmentView& record, ReplyWriter& out) {
  out.begin_object();
  json_map_entry_str(out, "id", record.id);
  json_map_entry_str(out, "provider", record.provider);
  json_map_entry_str(out, "marketplace", record.marketplace);
  json_map_entry_opt_str(out, "trackingNumber", record.tracking_number);
  json_map_entry_opt_str(out, "carrier", record.carrier);
  json_map_entry_opt_str(out, "service", record.service);
  json_map_entry_opt_str(out, "labelPath", record.label_path);
  // The enum goes out as the same text that the repository stores in shipments.status, while
  // "externalStatus" below carries the platform's own wording unchanged.
  json_map_entry_str(out, "status", shipments::shipment_status_text(record.status));
  json_map_entry_opt_str(out, "externalStatus", record.external_status);
  json_map_entry_opt_str(out, "createdAt", record.created_at);
  out.end_object();
}

// Writes the key together with its array, so it may only be called while an object is open and no
// other key is waiting for its value. An empty span still yields the key, with an empty array.
void json_entry_order_items(ReplyWriter& out, std::span<const OrderItemView> items) {
  out.key("items");
  out.begin_array();
  for (const auto& item : items) {
    out.begin_object();
    json_map_entry_opt_str(out, "externalOfferId", item.external_offer_id);
    json_map_entry_opt_str(out, "productName", item.product_name);
    json_entry_opt_i64(out, "quantity", item.quantity);
    // The price is copied as text and never parsed, so "12.30" arrives as "12.30" and not as 12.3.
    json_map_entry_opt_str(out, "price", item.price);
    json_map_entry_opt_str(out, "currency", item.currency);
    json_map_entry_opt_str(out, "boughtAt", item.bought_at);
    json_map_entry_opt_str(out, "productUrl", item.product_url);
    json_map_entry_opt_str(out, "imageUrl", item.image_url);
    out.end_object();
  }
  out.end_array();
}

// Copies the record and derives nothing: the status bucket, the effective delivery address and the
// choice of active shipments must be settled before the call. A new field of `OrderView` reaches
// the interface only once a line is added here, at the place it has in the struct.
void write_order_record_json(const OrderView& record, ReplyWriter& out) {
  out.begin_object();
  json_entry_i64(out, "id", record.id);
  json_map_entry_str(out, "accountName", record.account_name);
  json_map_entry_opt_str(out, "accountDisplayName", record.account_display_name);
  json_map_entry_str(out, "externalOrderId", record.external_order_id);
  json_map_entry_str(out, "marketplace", record.marketplace);
  json_map_entry_opt_str(out, "messageToSeller", record.message_to_seller);
  json_map_entry_opt_str(out, "deliveryCost", record.delivery_cost);
  json_map_entry_opt_str(out, "deliveryCurrency", record.delivery_currency);
  json_map_entry_opt_str(out, "externalOrderStatus", record.external_order_status);
  json_map_entry_opt_str(out, "externalFulfillmentStatus", record.external_fulfillment_status);
  json_map_entry_opt_str(out, "totalToPay", record.total_to_pay);
  json_map_entry_opt_str(out, "currency", record.currency);
  json_map_entry_opt_str(out, "externalUpdatedAt", record.external_updated_at);
  // This is the computed bucket. The two external status entries above are the platform's raw
  // texts and may say something different.
  json_map_entry_str(out, "derivedStatus", derived_order_status_text(record.derived_status));
  json_map_entry_str(out, "carrier", record.carrier);
  // The key is written here because the shipment writer produces only the objects. With no active
  // shipment the loop writes nothing and the array stays empty.
  out.key("shipments");
  out.begin_array();
  for (const auto& shipment : record.shipments) write_shipment_record_json(shipment, out);
  out.end_array();
  json_map_entry_opt_str(out, "orderCreatedAt", record.order_created_at);

  // Buyer, delivery, pickup, payment and invoice data are flattened into prefixed keys instead of
  // nested objects. An order without a buyer therefore carries ten null buyer keys, and readers
  // must test the single values.
  json_map_entry_opt_str(out, "buyerLogin", record.buyer_login);
  json_map_entry_opt_str(out, "buyerEmail", record.buyer_email);
  json_map_entry_opt_str(out, "buyerFirstName", record.buyer_first_name);
  json_map_entry_opt_str(out, "buyerLastName", record.buyer_last_name);
  json_map_entry_opt_str(out, "buyerCompanyName", record.buyer_company_name);
  json_map_entry_opt_str(out, "buyerStreet", record.buyer_street);
  json_map_entry_opt_str(out, "buyerCity", record.buyer_city);
  json_map_entry_opt_str(out, "buyerZipCode", record.buyer_zip_code);
  json_map_entry_opt_str(out, "buyerCountry", record.buyer_country);
  json_map_entry_opt_str(out, "buyerPhone", record.buyer_phone);

  json_map_entry_opt_str(out, "deliveryMethodId", record.delivery_method_id);
  json_map_entry_opt_str(out, "deliveryMethodName", record.delivery_method_name);
  json_map_entry_opt_str(out, "deliveryFirstName", record.delivery_first_name);
  json_map_entry_opt_str(out, "deliveryLastName", record.delivery_last_name);
  json_map_entry_opt_str(out, "deliveryStreet", record.delivery_street);
  json_map_entry_opt_str(out, "deliveryCity", record.delivery_city);
  json_map_entry_opt_str(out, "deliveryZipCode", record.delivery_zip_code);
  json_map_entry_opt_str(out, "deliveryCountry", record.delivery_country);
  json_map_entry_opt_str(out, "deliveryCompany", record.delivery_company);
  json_map_entry_opt_str(out, "deliveryPhone", record.delivery_phone);

  json_map_entry_opt_str(out, "pickupPointId", record.pickup_point_id);
  json_map_entry_opt_str(out, "pickupPointName", record.pickup_point_name);
  json_map_entry_opt_str(out, "pickupDescription", record.pickup_description);
  json_map_entry_opt_str(out, "pickupStreet", record.pickup_street);
  json_map_entry_opt_str(out, "pickupZipCode", record.pickup_zip_code);
  json_map_entry_opt_str(out, "pickupCity", record.pickup_city);
  json_map_entry_opt_str(out, "pickupCountry", record.pickup_country);

  json_map_entry_opt_str(out, "paymentId", record.payment_id);
  json_map_entry_opt_str(out, "paymentType", record.payment_type);
  json_map_entry_opt_str(out, "paymentProvider", record.payment_provider);
  json_map_entry_opt_str(out, "paymentFinishedAt", record.payment_finished_at);
  json_map_entry_opt_str(out, "paymentAmount", record.payment_amount);
  json_map_entry_opt_str(out, "paymentCurrency", record.payment_currency);

  // Three outcomes are possible: true, false, and null for an order without an invoice row.
  // Treating null as false would lose that difference.
  json_entry_opt_bool(out, "invoiceRequired", record.invoice_required);
  json_map_entry_opt_str(out, "invoiceStreet", record.invoice_street);
  json_map_entry_opt_str(out, "invoiceCity", record.invoice_city);
  json_map_entry_opt_str(out, "invoiceZipCode", record.invoice_zip_code);
  json_map_entry_opt_str(out, "invoiceCountry", record.invoice_country);
  json_map_entry_opt_str(out, "invoiceCompany", record.invoice_company);
  json_map_entry_opt_str(out, "invoiceCompanyIdType", record.invoice_company_id_type);
  json_map_entry_opt_str(out, "invoiceCompanyIdValue", record.invoice_company_id_value);
  json_map_entry_opt_str(out, "invoiceVatPayerStatus", record.invoice_vat_payer_status);
  json_map_entry_opt_str(out, "invoiceTaxId", record.invoice_tax_id);
  json_map_entry_opt_str(out, "invoiceFirstName", record.invoice_first_name);
  json_map_entry_opt_str(out, "invoiceLastName", record.invoice_last_name);
  json_map_entry_opt_str(out, "invoiceDueDate", record.invoice_due_date);

  // The helper writes its own key, so none is written before it; the lines come last, as in the
  // struct.
  json_entry_order_items(out, record.items);
  out.end_object();
}

// Writes no key, so the same array serves as a whole reply and as the value of "orders" in a page.
void write_order_record_list_json(std::span<const OrderView> records, ReplyWriter& out) {
  out.begin_array();
  for (const auto& record : records) write_order_record_json(record, out);
  out.end_array();
}

// Like the items helper, this writes key and array together and needs an open object. The channels
// go out in the order of the span; nothing is sorted or merged here.
void json_entry_channels(ReplyWriter& out, std::span<const ChannelCount> channels) {
  out.key("channels");
  out.begin_array();
  for (const auto& channel : channels) {
    out.begin_object();
    json_map_entry_str(out, "marketplace", channel.marketplace);
    json_map_entry_str(out, "accountName", channel.account_name);
    json_map_entry_str(out, "accountDisplayName", channel.account_display_name);
    json_entry_i64(out, "count", channel.count);
    out.end_object();
  }
  out.end_array();
}

// The key is fixed to "statusCounts" whatever map is passed. The map's ordering gives a stable
// sequence, for example "all", "anulowane", "archiwum", "do_wyslania".
void json_entry_count_map(ReplyWriter& out, const std::map<std::string, std::int64_t>& counts) {
  json::json_entry_counts(out, "statusCounts", counts);
}

// Puts the page together from the shared helpers: the order list needs its key written first,
// while the status counts and channels bring their own.
void write_orders_page_json(const OrdersPage& page, ReplyWriter& out) {
  out.begin_object();
  out.key("orders");
  write_order_record_list_json(page.orders, out);
  // The total is taken from the record and not from the length of the list, so it can be larger
  // than the number of orders on this page.
  json_entry_i64(out, "total", page.total);
  json_entry_u64(out, "page", page.page);
  json_entry_u64(out, "pageSize", page.page_size);
  json_entry_count_map(out, page.status_counts);
  out.key("carrierBuckets");
  out.begin_array();
  // A bucket is a pair of carrier and delivery method, so one carrier can appear in several
  // entries; a bucket without a method name has null there.
  for (const auto& bucket : page.carrier_buckets) {
    out.begin_object();
    json_map_entry_str(out, "carrier", bucket.carrier);
    json_map_entry_opt_str(out, "deliveryMethodName", bucket.delivery_method_name);
    json_entry_i64(out, "count", bucket.count);
    out.end_object();
  }
  out.end_array();
  json_entry_channels(out, page.channels);
  out.end_object();
}

// An order that was not found is a valid reply, null, and not an error. The writer receives
// exactly one value on either path.
void write_order_details_json(const std::optional<OrderView>& record, ReplyWriter& out) {
  if (record) {
    write_order_record_json(*record, out);
  } else {
    out.null();
  }
}

}  // namespace kx::orders
