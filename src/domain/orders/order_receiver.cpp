// domain/orders/order_receiver.cpp
//
// See order_receiver.h.

#include "domain/orders/order_receiver.h"

#include <utility>

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"

namespace kx::orders {
namespace {

// Reads the receiver of one order with a single joined statement, in which COALESCE picks the
// source of each field. read_receiver works in SQLite errors, and order_receiver_load turns
// whatever goes wrong there into one application error under this event.
constexpr std::string_view kEvent = "shipment.repository.load_order_data";

// One row at most: the override table is keyed by the order.
constexpr std::string_view kReceiverSql =
    "SELECT COALESCE(ov.first_name, d.delivery_first_name, b.buyer_first_name), "
    "COALESCE(ov.last_name, d.delivery_last_name, b.buyer_last_name), "
    "b.buyer_email, "
    "COALESCE(ov.phone, d.delivery_phone, b.buyer_phone), "
    "p.pickup_point_id, "
    "COALESCE(ov.street, d.delivery_street), "
    "COALESCE(ov.city, d.delivery_city), "
    "COALESCE(ov.zip_code, d.delivery_zip_code), "
    "COALESCE(ov.country_code, d.delivery_country_code), "
    "o.marketplace "
    "FROM orders o "
    "LEFT JOIN buyers b ON b.id = o.buyer_id "
    "LEFT JOIN delivery d ON d.id = o.delivery_id "
    "LEFT JOIN pickup_details p ON p.id = o.pickup_id "
    "LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id "
    "WHERE o.id = ?1 AND o.owner = ?2";

// The column numbers below follow the select list, so a column added in the middle shifts all that
// come after it.
SqlResult<OrderReceiver> read_receiver(sqlite3* connection, std::int64_t order_db_id, std::string_view owner) {
  auto statement = TRY(Statement::prepare_cached(connection, kReceiverSql));
  TRY_STATUS(statement.bind_all(order_db_id, owner));
  // The other tables are LEFT JOINs, so an order without a buyer, delivery or pickup still gives a
  // row. No row therefore means that the id is unknown or belongs to another owner, and it is made
  // an error here because SQLite itself reports none.
  if (!TRY(statement.step())) return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "no order row"});
  const Row row = statement.row();
  OrderReceiver receiver;
  // Only the two names turn NULL into an empty text.
  receiver.first_name = TRY(row_get_opt_string(row, 0)).value_or("");
  receiver.last_name = TRY(row_get_opt_string(row, 1)).value_or("");
  receiver.email = TRY(row_get_opt_string(row, 2));
  receiver.phone = TRY(row_get_opt_string(row, 3));
  receiver.pickup_point_id = TRY(row_get_opt_string(row, 4));
  receiver.street = TRY(row_get_opt_string(row, 5));
  receiver.city = TRY(row_get_opt_string(row, 6));
  receiver.zip_code = TRY(row_get_opt_string(row, 7));
  receiver.country_code = TRY(row_get_opt_string(row, 8));
  receiver.marketplace = TRY(row_get_string(row, 9));
  return receiver;
}

}  // namespace

// The Shipment key is passed explicitly so that the failure is reported as a shipment problem.
Result<OrderReceiver> order_receiver_load(sqlite3* connection, std::int64_t order_db_id, std::string_view owner) {
  return db_result(read_receiver(connection, order_db_id, owner), kEvent, AppErrorKey::Shipment);
}

}  // namespace kx::orders
