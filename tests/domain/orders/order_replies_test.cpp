// The wire form of orders, shipments and the orders page: golden replies.
#include "domain/orders/order_replies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx::orders {
namespace {

// Each call uses a fresh writer, so the text holds exactly one order and can be compared from the
// first brace to the last.
std::string written(const OrderView& order) {
  json::ReplyWriter out;
  write_order_record_json(order, out);
  return out.take();
}

// The 64 keys, in order, with the values of an order that has nothing but its own row.
constexpr std::string_view kBareOrder =
    R"({"id":7,"accountName":"sklep","accountDisplayName":null,"externalOrderId":"A-1","marketplace":"allegro",)"
    R"("messageToSeller":null,"deliveryCost":null,"deliveryCurrency":null,"externalOrderStatus":null,)"
    R"("externalFulfillmentStatus":null,"totalToPay":null,"currency":null,"externalUpdatedAt":null,)"
    R"("derivedStatus":"do_wyslania","carrier":"other","shipments":[],"orderCreatedAt":null,)"
    R"("buyerLogin":null,"buyerEmail":null,"buyerFirstName":null,"buyerLastName":null,"buyerCompanyName":null,)"
    R"("buyerStreet":null,"buyerCity":null,"buyerZipCode":null,"buyerCountry":null,"buyerPhone":null,)"
    R"("deliveryMethodId":null,"deliveryMethodName":null,"deliveryFirstName":null,"deliveryLastName":null,)"
    R"("deliveryStreet":null,"deliveryCity":null,"deliveryZipCode":null,"deliveryCountry":null,)"
    R"("deliveryCompany":null,"deliveryPhone":null,"pickupPointId":null,"pickupPointName":null,)"
    R"("pickupDescription":null,"pickupStreet":null,"pickupZipCode":null,"pickupCity":null,"pickupCountry":null,)"
    R"("paymentId":null,"paymentType":null,"paymentProvider":null,"paymentFinishedAt":null,"paymentAmount":null,)"
    R"("paymentCurrency":null,"invoiceRequired":null,"invoiceStreet":null,"invoiceCity":null,"invoiceZipCode":null,)"
    R"("invoiceCountry":null,"invoiceCompany":null,"invoiceCompanyIdType":null,"invoiceCompanyIdValue":null,)"
    R"("invoiceVatPayerStatus":null,"invoiceTaxId":null,"invoiceFirstName":null,"invoiceLastName":null,)"
    R"("invoiceDueDate":null,"items":[]})";

// Sets only the four texts and numbers that the golden text shows with a value. The bucket
// "do_wyslania", the carrier "other" and the two empty lists in that text come from the defaults
// of OrderView, so changing a default breaks the golden replies too.
OrderView bare_order() {
  OrderView order;
  order.id = 7;
  order.account_name = "sklep";
  order.external_order_id = "A-1";
  order.marketplace = "allegro";
  return order;
}

TEST(OrderRepliesTest, AnOrderWithoutDetailRowsWritesEveryKeyAsNull) {
  std::string text = written(bare_order());
  EXPECT_EQ(text, kBareOrder);
  // Parsing proves that the text is valid JSON, and the size counts the distinct top-level keys. A
  // key written twice would be merged by the parser and lower the count, which helps when the
  // golden text itself is edited.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 64u);
}

// Nearly every field gets its own value, so a value written under a neighbouring key shows up in
// the comparison. When a field is added to the record, it needs a value here, a place in the
// expected text and a null in the bare order.
TEST(OrderRepliesTest, AFullOrderWritesEveryValueInPlace) {
  OrderView order = bare_order();
  order.account_display_name = "Sklep Ania";
  // Holds a quote, a backslash, a line break and Polish letters. The first three must be escaped
  // in the reply, while the letters are written as they are: the backslash and line break come out
  // as the four characters \\\n.
  order.message_to_seller = "Prosz\u0119 o \"szybk\u0105\" wysy\u0142k\u0119\\\nDzi\u0119ki";
  // Amounts are texts all the way and are written as JSON strings, so "12.99" and "50.00" keep
  // their digits and trailing zeros instead of passing through a floating point number.
  order.delivery_cost = "12.99";
  order.delivery_currency = "PLN";
  order.external_order_status = "READY_FOR_PROCESSING";
  order.external_fulfillment_status = "NEW";
  order.total_to_pay = "112.99";
  order.currency = "PLN";
  order.external_updated_at = "2024-05-02T10:00:00.000Z";
  order.derived_status = DerivedOrderStatus::Sent;
  order.carrier = "inpost";
  // The first shipment has every field set, to fix the order of its ten keys.
  ShipmentView shipment{.id = "S-9",
                        .provider = "allegro",
                        .marketplace = "allegro",
                        .tracking_number = "6200",
                        .carrier = "INPOST",
                        .service = "paczkomat",
                        .label_path = "/labels/S-9.pdf",
                        .status = shipments::ShipmentStatus::InTransit,
                        .external_status = "SENT",
                        .created_at = "2024-05-02T11:00:00Z"};
  // The second shipment sets only its id, provider, marketplace and status. Its six other keys
  // must still be written, each as null, so a reader always finds the same set of keys.
  order.shipments = {shipment, ShipmentView{.id = "S-10",
                                            .provider = "shipx",
                                            .marketplace = "allegro",
                                            .status = shipments::ShipmentStatus::ReadyForPickup}};
  order.order_created_at = "2024-05-01T09:00:00Z";
  order.buyer_login = "kupiec";
  order.buyer_email = "k@example.pl";
  order.buyer_first_name = "\u0141ucja";
  order.buyer_last_name = "\u017bak";
  // An empty text is not the same as an absent one: it is written as "" where an unset field gives
  // null.
  order.buyer_company_name = "";
  order.buyer_street = "Polna 1";
  order.buyer_city = "\u0141\u00f3d\u017a";
  order.buyer_zip_code = "90-001";
  order.buyer_country = "PL";
  order.buyer_phone = "+48500100200";
  order.delivery_method_id = "m-1";
  order.delivery_method_name = "Paczkomat";
  order.delivery_first_name = "Jan";
  order.delivery_last_name = "Nowak";
  order.delivery_street = "Lipowa 2";
  order.delivery_city = "Gda\u0144sk";
  order.delivery_zip_code = "80-001";
  order.delivery_country = "PL";
  order.delivery_company = "Firma";
  order.delivery_phone = "600";
  order.pickup_point_id = "GDA01";
  order.pickup_point_name = "Paczkomat GDA01";
  order.pickup_description = "Przy sklepie";
  order.pickup_street = "D\u0142uga 3";
  order.pickup_zip_code = "80-002";
  order.pickup_city = "Gda\u0144sk";
  order.pickup_country = "PL";
  order.payment_id = "p-1";
  order.payment_type = "ONLINE";
  order.payment_provider = "P24";
  order.payment_finished_at = "2024-05-01T09:05:00Z";
  order.payment_amount = "112.99";
  order.payment_currency = "PLN";
  // False must be written as false. Null is kept for an order whose invoice wish is unknown, as in
  // the bare order.
  order.invoice_required = false;
  order.invoice_street = "Fakturowa 4";
  order.invoice_city = "Krak\u00f3w";
  order.invoice_zip_code = "30-001";
  order.invoice_country = "PL";
  order.invoice_company = "ACME";
  order.invoice_company_id_type = "PL_VAT";
  order.invoice_company_id_value = "5260000000";
  order.invoice_vat_payer_status = "ACTIVE";
  order.invoice_tax_id = "PL5260000000";
  order.invoice_first_name = "Ala";
  order.invoice_last_name = "Kot";
  order.invoice_due_date = "2024-05-15";
  order.items = {
      {.external_offer_id = "O-1",
       .product_name = "Kubek \"Maj\u00f3wka\" 0,5\\l\nbia\u0142y",
       .quantity = 2,
       .price = "50.00",
       .currency = "PLN",
       .bought_at = "2024-05-01T09:00:00Z",
       .product_url = "https://allegro.pl/oferta/1",
       .image_url = "https://img/1.jpg"},
      {},  // a line with nothing known: its quantity too is null
  };
  EXPECT_EQ(
      written(order),
      "{\"id\":7,\"accountName\":\"sklep\",\"accountDisplayName\":\"Sklep Ania\",\"externalOrderId\":\"A-1\","
      "\"marketplace\":\"allegro\","
      "\"messageToSeller\":\"Prosz\u0119 o \\\"szybk\u0105\\\" wysy\u0142k\u0119\\\\\\nDzi\u0119ki\","
      "\"deliveryCost\":\"12.99\",\"deliveryCurrency\":\"PLN\",\"externalOrderStatus\":\"READY_FOR_PROCESSING\","
      "\"externalFulfillmentStatus\":\"NEW\",\"totalToPay\":\"112.99\",\"currency\":\"PLN\","
      "\"externalUpdatedAt\":\"2024-05-02T10:00:00.000Z\",\"derivedStatus\":\"wyslane\",\"carrier\":\"inpost\","
      "\"shipments\":[{\"id\":\"S-9\",\"provider\":\"allegro\",\"marketplace\":\"allegro\","
      "\"trackingNumber\":\"6200\",\"carrier\":\"INPOST\",\"service\":\"paczkomat\","
      "\"labelPath\":\"/labels/S-9.pdf\",\"status\":\"IN_TRANSIT\",\"externalStatus\":\"SENT\","
      "\"createdAt\":\"2024-05-02T11:00:00Z\"},"
      "{\"id\":\"S-10\",\"provider\":\"shipx\",\"marketplace\":\"allegro\",\"trackingNumber\":null,"
      "\"carrier\":null,\"service\":null,\"labelPath\":null,\"status\":\"READY_FOR_PICKUP\","
      "\"externalStatus\":null,\"createdAt\":null}],"
      "\"orderCreatedAt\":\"2024-05-01T09:00:00Z\",\"buyerLogin\":\"kupiec\",\"buyerEmail\":\"k@example.pl\","
      "\"buyerFirstName\":\"\u0141ucja\",\"buyerLastName\":\"\u017bak\",\"buyerCompanyName\":\"\","
      "\"buyerStreet\":\"Polna 1\",\"buyerCity\":\"\u0141\u00f3d\u017a\",\"buyerZipCode\":\"90-001\","
      "\"buyerCountry\":\"PL\",\"buyerPhone\":\"+48500100200\",\"deliveryMethodId\":\"m-1\","
      "\"deliveryMethodName\":\"Paczkomat\",\"deliveryFirstName\":\"Jan\",\"deliveryLastName\":\"Nowak\","
      "\"deliveryStreet\":\"Lipowa 2\",\"deliveryCity\":\"Gda\u0144sk\",\"deliveryZipCode\":\"80-001\","
      "\"deliveryCountry\":\"PL\",\"deliveryCompany\":\"Firma\",\"deliveryPhone\":\"600\","
      "\"pickupPointId\":\"GDA01\",\"pickupPointName\":\"Paczkomat GDA01\","
      "\"pickupDescription\":\"Przy sklepie\",\"pickupStreet\":\"D\u0142uga 3\",\"pickupZipCode\":\"80-002\","
      "\"pickupCity\":\"Gda\u0144sk\",\"pickupCountry\":\"PL\",\"paymentId\":\"p-1\",\"paymentType\":\"ONLINE\","
      "\"paymentProvider\":\"P24\",\"paymentFinishedAt\":\"2024-05-01T09:05:00Z\",\"paymentAmount\":\"112.99\","
      "\"paymentCurrency\":\"PLN\",\"invoiceRequired\":false,\"invoiceStreet\":\"Fakturowa 4\","
      "\"invoiceCity\":\"Krak\u00f3w\",\"invoiceZipCode\":\"30-001\",\"invoiceCountry\":\"PL\","
      "\"invoiceCompany\":\"ACME\",\"invoiceCompanyIdType\":\"PL_VAT\",\"invoiceCompanyIdValue\":\"5260000000\","
      "\"invoiceVatPayerStatus\":\"ACTIVE\",\"invoiceTaxId\":\"PL5260000000\",\"invoiceFirstName\":\"Ala\","
      "\"invoiceLastName\":\"Kot\",\"invoiceDueDate\":\"2024-05-15\","
      "\"items\":[{\"externalOfferId\":\"O-1\",\"productName\":\"Kubek \\\"Maj\u00f3wka\\\" 0,5\\\\l\\nbia\u0142y\","
      "\"quantity\":2,\"price\":\"50.00\",\"currency\":\"PLN\",\"boughtAt\":\"2024-05-01T09:00:00Z\","
      "\"productUrl\":\"https://allegro.pl/oferta/1\",\"imageUrl\":\"https://img/1.jpg\"},"
      "{\"externalOfferId\":null,\"productName\":null,\"quantity\":null,\"price\":null,\"currency\":null,"
      "\"boughtAt\":null,\"productUrl\":null,\"imageUrl\":null}]}");
}

TEST(OrderRepliesTest, StatusTextsOfEveryBucketAndShipmentState) {
  // The same texts appear as the status filter of the orders query and as keys of the page's
  // status counts, so renaming one here alone would split the two sides of the interface.
  const std::pair<DerivedOrderStatus, std::string_view> buckets[] = {{DerivedOrderStatus::Unpaid, "nieoplacone"},
                                                                     {DerivedOrderStatus::ToShip, "do_wyslania"},
                                                                     {DerivedOrderStatus::Cancelled, "anulowane"},
                                                                     {DerivedOrderStatus::Sent, "wyslane"},
                                                                     {DerivedOrderStatus::Archived, "archiwum"}};
  for (const auto& [status, text] : buckets) EXPECT_EQ(derived_order_status_text(status), text);
}

TEST(OrderRepliesTest, OrdersPageWithCountsBucketsAndChannels) {
  OrdersPage page;
  page.orders = {bare_order()};
  page.total = 5;
  page.page = 2;
  // The largest u32. Written through a signed 32-bit number it would come out as -1, so this
  // checks that the page size stays unsigned up to its limit.
  page.page_size = 4294967295u;
  // Given out of order on purpose of the check: the reply lists the counts by ascending key, which
  // gives all, do_wyslania, wyslane.
  page.status_counts = {{"wyslane", 2}, {"do_wyslania", 3}, {"all", 5}};
  // The second bucket has no delivery method. Its key is still written, with null, and not left
  // out.
  page.carrier_buckets = {{"inpost", "Paczkomat", 3}, {"other", std::nullopt, 2}};
  page.channels = {{"allegro", "sklep", "Sklep Ania", 5}};
  json::ReplyWriter out;
  write_orders_page_json(page, out);
  EXPECT_EQ(out.text(),
            "{\"orders\":[" + std::string(kBareOrder) +
                "],\"total\":5,\"page\":2,\"pageSize\":4294967295,"
                "\"statusCounts\":{\"all\":5,\"do_wyslania\":3,\"wyslane\":2},"
                "\"carrierBuckets\":[{\"carrier\":\"inpost\",\"deliveryMethodName\":\"Paczkomat\",\"count\":3},"
                "{\"carrier\":\"other\",\"deliveryMethodName\":null,\"count\":2}],"
                "\"channels\":[{\"marketplace\":\"allegro\",\"accountName\":\"sklep\","
                "\"accountDisplayName\":\"Sklep Ania\",\"count\":5}]}");

  json::ReplyWriter empty;
  // Only the page and its size are set; the total falls back to 0. The empty status counts must be
  // an empty object while the empty lists are arrays, because a reader looks counts up by name.
  write_orders_page_json(OrdersPage{.page = 1, .page_size = 20}, empty);
  EXPECT_EQ(empty.text(),
            R"({"orders":[],"total":0,"page":1,"pageSize":20,"statusCounts":{},"carrierBuckets":[],"channels":[]})");
}

TEST(OrderRepliesTest, ListsAndDetails) {
  json::ReplyWriter none;
  // No orders give an empty array and not null, unlike the details reply for a missing order
  // further down.
  write_order_record_list_json({}, none);
  EXPECT_EQ(none.text(), "[]");

  std::vector<OrderView> two{bare_order(), bare_order()};
  two[1].id = 8;
  json::ReplyWriter list;
  write_order_record_list_json(two, list);
  std::string second(kBareOrder);
  // Builds the expected second order from the golden text. The search finds the first "id":7,
  // right after the opening brace, and 6 is the length of that piece, so only the number changes.
  // The ids differ so that a swapped or repeated order would be noticed.
  second.replace(second.find("\"id\":7"), 6, "\"id\":8");
  EXPECT_EQ(list.text(), "[" + std::string(kBareOrder) + "," + second + "]");

  json::ReplyWriter missing;
  // An order that was not found is a plain null reply. One that was found is written exactly like
  // a list element, with no object around it.
  write_order_details_json(std::nullopt, missing);
  EXPECT_EQ(missing.text(), "null");
  json::ReplyWriter found;
  write_order_details_json(bare_order(), found);
  EXPECT_EQ(found.text(), kBareOrder);
}

}  // namespace
}  // namespace kx::orders
