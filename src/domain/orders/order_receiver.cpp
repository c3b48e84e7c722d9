// domain/orders/order_receiver.cpp
//
// See order_receiver.h.

#include "domain/orders/order_receiver.h"

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"

namespace kx::orders {
namespace {

constexpr std::string_view kEvent = "shipment.repository.load_order_data";

}  // namespace

Result<OrderReceiver> order_receiver_load(sqlite3* connection, std::int64_t order_db_id, std::string_view owner) {
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection,
          "SELECT COALESCE(v.first_name, d.delivery_first_name, b.buyer_first_name), "
          "COALESCE(v.last_name, d.delivery_last_name, b.buyer_last_name), b.buyer_email, "
          "COALESCE(v.phone, d.delivery_phone, b.buyer_phone), p.pickup_point_id, "
          "COALESCE(v.street, d.delivery_street), COALESCE(v.city, d.delivery_city), "
          "COALESCE(v.zip_code, d.delivery_zip_code), COALESCE(v.country_code, d.delivery_country_code), "
          "o.marketplace "
          "FROM orders o LEFT JOIN buyers b ON b.id = o.buyer_id LEFT JOIN delivery d ON d.id = o.delivery_id "
          "LEFT JOIN pickup_details p ON p.id = o.pickup_id "
          "LEFT JOIN order_delivery_overrides v ON v.order_db_id = o.id WHERE o.id = ?1 AND o.owner = ?2"),
      kEvent, AppErrorKey::Shipment));
  TRY(db_result(statement.bind_all(order_db_id, owner), kEvent, AppErrorKey::Shipment));
  if (!TRY(db_result(statement.step(), kEvent, AppErrorKey::Shipment))) {
    return fail(AppError::shipment(kEvent, "query returned no rows"));
  }
  const Row row = statement.row();
  OrderReceiver receiver;
  receiver.first_name = TRY(db_result(row_get_opt_string(row, 0), kEvent, AppErrorKey::Shipment)).value_or("");
  receiver.last_name = TRY(db_result(row_get_opt_string(row, 1), kEvent, AppErrorKey::Shipment)).value_or("");
  receiver.email = TRY(db_result(row_get_opt_string(row, 2), kEvent, AppErrorKey::Shipment));
  receiver.phone = TRY(db_result(row_get_opt_string(row, 3), kEvent, AppErrorKey::Shipment));
  receiver.pickup_point_id = TRY(db_result(row_get_opt_string(row, 4), kEvent, AppErrorKey::Shipment));
  receiver.street = TRY(db_result(row_get_opt_string(row, 5), kEvent, AppErrorKey::Shipment));
  receiver.city = TRY(db_result(row_get_opt_string(row, 6), kEvent, AppErrorKey::Shipment));
  receiver.zip_code = TRY(db_result(row_get_opt_string(row, 7), kEvent, AppErrorKey::Shipment));
  receiver.country_code = TRY(db_result(row_get_opt_string(row, 8), kEvent, AppErrorKey::Shipment));
  receiver.marketplace = TRY(db_result(row_get_string(row, 9), kEvent, AppErrorKey::Shipment));
  return receiver;
}

}  // namespace kx::orders
