// domain/orders/order_records.cpp
#include "domain/orders/order_records.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "db/sql_functions.h"
#include "db/statement.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;

// Loads a set of orders as complete views with three statements: the lines, the active shipments,
// and the orders with their joined details. Lines and shipments are read first and grouped by
// order id, and each order row then takes its own groups. The earliest purchase among the lines
// and the fulfillment shown by the shipments feed derived_status_compute. A failed read or an
// unknown status text fails the whole load, not just one order. The result comes sorted by last
// external update, and orders_sort_by_id_list puts it into the sequence of a given id list.
std::string id_list(std::span<const std::int64_t> ids) {
  std::string text;
  for (std::int64_t id : ids) {
    if (!text.empty()) text += ',';
    // The ids go into the SQL text itself: 7 and 12 give "7,12". As they are integers they need no
    // quoting, and the owner stays the only bound parameter.
    text += std::to_string(id);
  }
  return text;
}

// Wraps a text that no enum value matches as a database error, so that it travels the same way as
// a failing column read.
SqliteError conversion(std::string message) {
  return SqliteError{SqliteError::Kind::Conversion, SQLITE_ERROR, std::move(message)};
}

bool has_visible_character(const std::optional<std::string>& text) { return text && !utf8_trim(*text).empty(); }

// A decimal integer with an optional sign, digits only, within 64 bits.
std::optional<std::int64_t> parse_offer_number(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so "+12" needs its sign removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error covers numbers beyond 64 bits, and the end check covers trailing text: "12a" parses
  // as 12 but stops before the "a" and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

using LinesByOrder = std::unordered_map<std::int64_t, std::vector<OrderItemView>>;
using ShipmentsByOrder = std::unordered_map<std::int64_t, std::vector<ShipmentView>>;

// The filter is appended to the WHERE clause as it stands, so it has to begin with " AND" and name
// the orders table by its alias o.
Result<LinesByOrder> load_lines(sqlite3* connection, std::string_view owner, const std::string& filter,
                                const OrderReadContext& context) {
  // (The unary + keeps the planner on the id list rather than the owner's
  // index, which would visit every order of the owner.)
  // The picture: the line's own, else a local offer's primary image (by
  // offer id, SKU or EAN), else the image cache's entry for the offer id.
  std::string sql =
      "SELECT oi.order_db_id, oi.external_offer_id, oi.product_name, oi.quantity, oi.price, oi.currency, "
      "oi.bought_at, oi.product_url, COALESCE(NULLIF(oi.image_url, ''), "
      "(SELECT f.primary_image_url FROM offers f WHERE f.owner = o.owner AND (f.external_offer_id = "
      "oi.external_offer_id OR f.sku = oi.external_offer_id OR f.ean = oi.external_offer_id) AND "
      "f.primary_image_url IS NOT NULL AND f.primary_image_url <> '' LIMIT 1), "
      "(SELECT c.image_url FROM offer_image_cache c WHERE c.owner = o.owner AND c.offer_id = oi.external_offer_id "
      "AND c.image_url IS NOT NULL AND c.image_url <> '')), o.marketplace "
      "FROM order_items oi JOIN orders o ON o.id = oi.order_db_id WHERE +o.owner = ?1" +
      filter + " ORDER BY oi.id";
  // The text differs for each set of ids, so the statement is compiled for this call and not kept.
  auto statement = TRY(db_result(Statement::prepare(connection, sql), "order.list.prepare_items"));
  TRY_STATUS(db_result(statement.bind_all(owner), "order.list.query_items"));
  LinesByOrder lines;
  while (TRY(db_result(statement.step(), "order.list.query_items"))) {
    // TRY returns from the lambda here, so a failure in whichever column comes out as one SQLite
    // error and gets its event name in a single place below.
    auto read = [&]() -> SqlResult<std::pair<std::int64_t, OrderItemView>> {
      Row row = statement.row();
      std::int64_t order_id = TRY(row_get_i64(row, 0));
      OrderItemView item;
      item.external_offer_id = TRY(row_get_opt_string(row, 1));
      item.product_name = TRY(row_get_opt_string(row, 2));
      item.quantity = TRY(row_get_opt_i64(row, 3));
      item.price = TRY(row_get_opt_string(row, 4));
      item.currency = TRY(row_get_opt_string(row, 5));
      item.bought_at = TRY(row_get_opt_string(row, 6));
      auto product_url = TRY(row_get_opt_string(row, 7));
      item.image_url = TRY(row_get_opt_string(row, 8));
      auto marketplace = TRY(row_get_string(row, 9));
      // A stored link of nothing but white space counts as missing, so the built link can take its
      // place.
      if (has_visible_character(product_url)) {
        item.product_url = std::move(product_url);
      } else if (marketplace == "erli" && item.external_offer_id) {
        // The page link is built from a number, so an offer id such as "AB-12" leaves the line
        // without a link and is no error.
        if (auto number = parse_offer_number(utf8_trim(*item.external_offer_id)))
          item.product_url =
              erli_product_page_url(context.erli_site_url, item.product_name.value_or(std::string()), *number);
      }
      return std::pair{order_id, std::move(item)};
    };
    auto line = TRY(db_result(read(), "order.list.read_item"));
    // Rows arrive by line id, so each order's lines keep that order.
    lines[line.first].push_back(std::move(line.second));
  }
  return lines;
}

// Canceled and failed shipments are left out in the statement, so they neither appear in the view
// nor count in effective_fulfillment. The filter here has to name plain shipment columns, as no
// alias is used.
Result<ShipmentsByOrder> load_shipments(sqlite3* connection, std::string_view owner, const std::string& filter) {
  std::string sql =
      "SELECT order_db_id, external_shipment_id, provider, marketplace, tracking_number, carrier, service, "
      "label_path, status, external_status, created_at FROM shipments WHERE owner = ?1 AND status NOT IN "
      "('CANCELED', 'FAILED')" +
      filter + " ORDER BY id";
  auto statement = TRY(db_result(Statement::prepare(connection, sql), "shipment.repository.prepare_list"));
  TRY_STATUS(db_result(statement.bind_all(owner), "shipment.repository.query_list"));
  ShipmentsByOrder shipments;
  while (TRY(db_result(statement.step(), "shipment.repository.query_list"))) {
    // Kept outside the lambda because the status is parsed after the read, and the error message
    // quotes the text.
    std::string status_text;
    auto read = [&]() -> SqlResult<std::pair<std::int64_t, ShipmentView>> {
      Row row = statement.row();
      std::int64_t order_id = TRY(row_get_i64(row, 0));
      ShipmentView view;
      view.id = TRY(row_get_string(row, 1));
      view.provider = TRY(row_get_string(row, 2));
      view.marketplace = TRY(row_get_string(row, 3));
      view.tracking_number = TRY(row_get_opt_string(row, 4));
      view.carrier = TRY(row_get_opt_string(row, 5));
      view.service = TRY(row_get_opt_string(row, 6));
      view.label_path = TRY(row_get_opt_string(row, 7));
      status_text = TRY(row_get_string(row, 8));
      view.external_status = TRY(row_get_opt_string(row, 9));
      view.created_at = TRY(row_get_opt_string(row, 10));
      return std::pair{order_id, std::move(view)};
    };
    auto shipment = TRY(db_result(read(), "shipment.repository.row_list"));
    // An unknown status gets an event of its own, apart from the read failures, and it ends the
    // load.
    auto status = shipments::shipment_status_from_text(status_text);
    if (!status)
      return fail(AppError::database("shipment.repository.invalid_status", "unknown shipment status: " + status_text));
    shipment.second.status = *status;
    shipments[shipment.first].push_back(std::move(shipment.second));
  }
  return shipments;
}

// Columns 0-62 of the orders statement, in the order of OrderView.
constexpr std::string_view kOrderColumns =
    "o.id, o.account_name, COALESCE((SELECT i.display_name FROM integrations i WHERE i.owner = o.owner AND "
    "i.platform = o.marketplace AND i.login = o.account_name AND i.display_name <> '' ORDER BY i.id LIMIT 1), "
    "o.account_name), o.external_order_id, o.marketplace, o.message_to_seller, o.delivery_cost, "
    "o.delivery_currency, o.status, o.fulfillment_status, o.total_to_pay, o.currency, o.external_updated_at, "
    "o.carrier, o.canonical_status, o.canonical_fulfillment_status, o.local_status, "
    "b.buyer_login, b.buyer_email, b.buyer_first_name, b.buyer_last_name, b.buyer_company_name, b.buyer_street, "
    "b.buyer_city, b.buyer_zip_code, b.buyer_country, b.buyer_phone, d.delivery_method_id, d.delivery_method_name, "
    "COALESCE(ov.first_name, d.delivery_first_name), COALESCE(ov.last_name, d.delivery_last_name), "
    "COALESCE(ov.street, d.delivery_street), COALESCE(ov.city, d.delivery_city), "
    "COALESCE(ov.zip_code, d.delivery_zip_code), COALESCE(ov.country_code, d.delivery_country_code), "
    "COALESCE(ov.company_name, d.delivery_company), COALESCE(ov.phone, d.delivery_phone), "
    "p.pickup_point_id, p.pickup_name, p.pickup_description, p.pickup_street, p.pickup_zip_code, p.pickup_city, "
    "p.pickup_country, pay.payment_id, pay.payment_type, pay.payment_provider, pay.payment_finished_at, "
    "pay.payment_amount, pay.payment_currency, inv.required, inv.street, inv.city, inv.zip_code, inv.country, "
    "inv.company, inv.company_id_type, inv.company_id_value, inv.vat_payer_status, inv.tax_id, inv.first_name, "
    "inv.last_name, inv.due_date";

// Holds the parsed statuses beside the view until the lines and shipments are attached and the
// derived status can be computed. The initial values of the two canonical statuses do not survive
// a successful read, since an unknown text is an error.
struct OrderRow {
  OrderView view;
  CanonicalOrderStatus canonical = CanonicalOrderStatus::Confirmed;
  CanonicalFulfillmentStatus fulfillment = CanonicalFulfillmentStatus::Unfulfilled;
  std::optional<LocalOrderStatus> local;
};

// The running index c ties the fields to kOrderColumns by position alone. Nearly all of them are
// optional texts, so two swapped entries would not fail but would show one value under another's
// name. A new column has to be added at the same place in both.
SqlResult<OrderRow> read_order_columns(const Row& row) {
  OrderRow out;
  OrderView& v = out.view;
  int c = 0;
  v.id = TRY(row_get_i64(row, c++));
  v.account_name = TRY(row_get_string(row, c++));
  v.account_display_name = TRY(row_get_opt_string(row, c++));
  v.external_order_id = TRY(row_get_string(row, c++));
  v.marketplace = TRY(row_get_string(row, c++));
  // These eight fields take columns 5 to 12, which leaves the carrier at 13.
  for (auto* field : {&v.message_to_seller, &v.delivery_cost, &v.delivery_currency, &v.external_order_status,
                      &v.external_fulfillment_status, &v.total_to_pay, &v.currency, &v.external_updated_at})
    *field = TRY(row_get_opt_string(row, c++));
  auto carrier = TRY(row_get_opt_string(row, c++));
  // NULL and blank carriers become "other"; a carrier with visible text is kept as stored, without
  // trimming.
  v.carrier = has_visible_character(carrier) ? std::move(*carrier) : std::string("other");
  auto canonical = TRY(row_get_string(row, c++));
  auto fulfillment = TRY(row_get_string(row, c++));
  auto local = TRY(row_get_opt_string(row, c++));
  auto canonical_status = canonical_order_status_from_text(canonical);
  if (!canonical_status) return sql_fail(conversion("unknown order status: " + canonical));
  auto fulfillment_status = canonical_fulfillment_status_from_text(fulfillment);
  if (!fulfillment_status) return sql_fail(conversion("unknown fulfillment status: " + fulfillment));
  out.canonical = *canonical_status;
  out.fulfillment = *fulfillment_status;
  // NULL leaves the local status unset, and the derived status then rests on the marketplace's
  // data, the shipments and the age of the order.
  if (local) {
    if (*local == "SHIPPED") {
      out.local = LocalOrderStatus::Shipped;
    } else if (*local == "ARCHIVED") {
      out.local = LocalOrderStatus::Archived;
    } else {
      return sql_fail(conversion("unknown local order status: " + *local));
    }
  }
  // Columns 17 to 49: buyer, delivery with the override already applied, pickup point and payment.
  for (auto* field : {&v.buyer_login,         &v.buyer_email,        &v.buyer_first_name,    &v.buyer_last_name,
                      &v.buyer_company_name,  &v.buyer_street,       &v.buyer_city,          &v.buyer_zip_code,
                      &v.buyer_country,       &v.buyer_phone,        &v.delivery_method_id,  &v.delivery_method_name,
                      &v.delivery_first_name, &v.delivery_last_name, &v.delivery_street,     &v.delivery_city,
                      &v.delivery_zip_code,   &v.delivery_country,   &v.delivery_company,    &v.delivery_phone,
                      &v.pickup_point_id,     &v.pickup_point_name,  &v.pickup_description,  &v.pickup_street,
                      &v.pickup_zip_code,     &v.pickup_city,        &v.pickup_country,      &v.payment_id,
                      &v.payment_type,        &v.payment_provider,   &v.payment_finished_at, &v.payment_amount,
                      &v.payment_currency})
    *field = TRY(row_get_opt_string(row, c++));
  auto required = TRY(row_get_opt_i64(row, c++));
  // With NULL the field keeps its initial value; otherwise 0 is false and other numbers are true.
  if (required) v.invoice_required = *required != 0;
  // Columns 51 to 62, the rest of the invoice.
  for (auto* field : {&v.invoice_street, &v.invoice_city, &v.invoice_zip_code, &v.invoice_country, &v.invoice_company,
                      &v.invoice_company_id_type, &v.invoice_company_id_value, &v.invoice_vat_payer_status,
                      &v.invoice_tax_id, &v.invoice_first_name, &v.invoice_last_name, &v.invoice_due_date})
    *field = TRY(row_get_opt_string(row, c++));
  return out;
}

// Dates are compared as text, which gives the order in time as long as they share one form. Lines
// without a date are passed over, and the result is none when no line has one.
std::optional<std::string> earliest_purchase(std::span<const OrderItemView> items) {
  std::optional<std::string> earliest;
  for (const auto& item : items)
    if (item.bought_at && (!earliest || *item.bought_at < *earliest)) earliest = item.bought_at;
  return earliest;
}

}  // namespace

// Lets the shipments outrank the stored status. One delivered shipment settles it at once, even
// beside others still on their way; otherwise one that is created, in transit or ready for pickup
// makes the order shipped, whatever was stored. With no shipments, or only ones in other states,
// the stored value stands.
CanonicalFulfillmentStatus effective_fulfillment(CanonicalFulfillmentStatus stored,
                                                 std::span<const ShipmentView> active_shipments) {
  bool moving = false;
  for (const auto& shipment : active_shipments) {
    if (shipment.status == ShipmentStatus::Delivered) return CanonicalFulfillmentStatus::Delivered;
    if (shipment.status == ShipmentStatus::Created || shipment.status == ShipmentStatus::InTransit ||
        shipment.status == ShipmentStatus::ReadyForPickup)
      moving = true;
  }
  return moving ? CanonicalFulfillmentStatus::Shipped : stored;
}

// The order of the tests is the precedence. Archiving by the seller beats even a cancellation, a
// cancellation beats a missing payment, and a missing payment beats a shipment. Age is looked at
// last, so it archives only orders that would otherwise wait to be shipped.
DerivedOrderStatus derived_status_compute(CanonicalOrderStatus canonical, CanonicalFulfillmentStatus effective,
                                          std::optional<LocalOrderStatus> local,
                                          const std::optional<std::string>& earliest_bought_at, WallTime now) {
  if (local == LocalOrderStatus::Archived) return DerivedOrderStatus::Archived;
  if (canonical == CanonicalOrderStatus::Canceled || effective == CanonicalFulfillmentStatus::Canceled)
    return DerivedOrderStatus::Cancelled;
  if (canonical == CanonicalOrderStatus::PendingPayment) return DerivedOrderStatus::Unpaid;
  if (local == LocalOrderStatus::Shipped || effective == CanonicalFulfillmentStatus::Shipped ||
      effective == CanonicalFulfillmentStatus::Delivered)
    return DerivedOrderStatus::Sent;
  if (earliest_bought_at) {
    auto elapsed = whole_seconds_between(*earliest_bought_at, now);
    // The limit itself counts: at exactly kArchiveAfterSeconds the order is archived, one second
    // earlier it is still to ship. When no elapsed time can be worked out, the order also stays to
    // ship.
    if (elapsed && *elapsed >= kArchiveAfterSeconds) return DerivedOrderStatus::Archived;
  }
  return DerivedOrderStatus::ToShip;
}

// An id that does not exist or belongs to another owner is simply missing from the result, and an
// id given twice yields one record. The result can therefore be shorter than the list.
Result<std::vector<OrderView>> order_records_load(sqlite3* connection, std::string_view owner,
                                                  std::span<const std::int64_t> ids, const OrderReadContext& context) {
  std::vector<OrderView> records;
  if (ids.empty()) return records;
  std::string list = id_list(ids);
  // The two filters differ because the lines are read through a join with orders, while shipments
  // carry the order id themselves.
  auto lines = TRY(load_lines(connection, owner, " AND o.id IN (" + list + ")", context));
  auto shipments = TRY(load_shipments(connection, owner, " AND order_db_id IN (" + list + ")"));

  std::string sql = "SELECT " + std::string(kOrderColumns) +
                    " FROM orders o LEFT JOIN buyers b ON b.id = o.buyer_id LEFT JOIN delivery d ON d.id = "
                    "o.delivery_id LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id LEFT JOIN "
                    "pickup_details p ON p.id = o.pickup_id LEFT JOIN payment_details pay ON pay.id = "
                    "o.payment_detail_id LEFT JOIN invoices inv ON inv.id = o.invoice_id WHERE +o.owner = ?1 AND "
                    "o.id IN (" +
                    list + ") ORDER BY o.external_updated_at DESC, o.id DESC";
  auto statement = TRY(db_result(Statement::prepare(connection, sql), "order.list.prepare_orders"));
  // SQLite treats an unbound parameter as NULL, so a second placeholder slipped into the column
  // text could quietly change the result. The count turns that into an error before the statement
  // runs.
  if (sqlite3_bind_parameter_count(statement.raw()) != 1)
    return fail(app_error_new_str(AppErrorKey::Database, "order.list.query_orders",
                                  "the orders statement must take exactly one parameter"));
  TRY_STATUS(db_result(statement.bind_all(owner), "order.list.query_orders"));
  while (TRY(db_result(statement.step(), "order.list.query_orders"))) {
    OrderRow row = TRY(db_result(read_order_columns(statement.row()), "order.list.read_order"));
    OrderView& view = row.view;
    // An order without lines or shipments has no entry in the maps and keeps its empty lists. The
    // groups can be moved out because each order comes as one row.
    if (auto found = lines.find(view.id); found != lines.end()) view.items = std::move(found->second);
    if (auto found = shipments.find(view.id); found != shipments.end()) view.shipments = std::move(found->second);
    // Both values read the lists just attached, so these steps have to follow the moves above;
    // before them, no order would have a purchase date or a shipment.
    view.order_created_at = earliest_purchase(view.items);
    view.derived_status = derived_status_compute(row.canonical, effective_fulfillment(row.fulfillment, view.shipments),
                                                 row.local, view.order_created_at, context.now);
    records.push_back(std::move(view));
  }
  return records;
}

void orders_sort_by_id_list(std::vector<OrderView>& records, std::span<const std::int64_t> ids) {
  std::unordered_map<std::int64_t, std::size_t> position;
  // emplace keeps the first position of an id that occurs twice in the list.
  for (std::size_t index = 0; index < ids.size(); ++index) position.emplace(ids[index], index);
  auto rank = [&](const OrderView& record) {
    auto found = position.find(record.id);
    // Records outside the list rank after all listed ones, and the stable sort keeps their order
    // among themselves. With ids 30, 10, 20, the records 10, 99, 20, 30 come out as 30, 10, 20,
    // 99.
    return found == position.end() ? ids.size() : found->second;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const OrderView& a, const OrderView& b) { return rank(a) < rank(b); });
}

}  // namespace kx::orders
