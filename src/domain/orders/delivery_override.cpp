// domain/orders/delivery_override.cpp
#include "domain/orders/delivery_override.h"

#include "db/statement.h"
#include "support/json/record_read.h"
#include "support/text_limits.h"
#include "support/unicode.h"

// Checks one address correction and stores it as the order's override. The texts are measured as
// sent, blank ones are then turned into absent ones, the order is looked up under the owner, and
// only after that is the row written. Every refusal returns before the write, so a refused request
// leaves an earlier override as it was.
KX_JSON_READERS(kx::orders::DeliveryOverrideRequest);

namespace kx::orders {

Status delivery_override_save(sqlite3* connection, std::string_view owner, DeliveryOverrideRequest request,
                              WallTime now) {
  // Measured as sent, each to the register's bound for a name or a street:
  // over it the whole request is refused, never cut.
  const std::pair<std::string_view, const std::optional<std::string>*> bounded[] = {
      {"firstName", &request.first_name}, {"lastName", &request.last_name},
      {"street", &request.street},        {"city", &request.city},
      {"zipCode", &request.zip_code},     {"country", &request.country},
      {"company", &request.company},      {"phone", &request.phone}};
  // The message names the first field over the bound in the order of the table above.
  for (const auto& [name, field] : bounded)
    if (text_over(*field, kNameTextBytes))
      return fail(AppError::invalid_order_data("order.delivery_override.invalid",
                                               "delivery field " + std::string(name) + " is too long"));
  // The request came by value, so its fields can be trimmed in place.
  for (auto* field : {&request.first_name, &request.last_name, &request.street, &request.city, &request.zip_code,
                      &request.country, &request.company, &request.phone}) {
    if (!*field) continue;
    std::string trimmed(utf8_trim(**field));
    // "  Anna " is kept as "Anna", while "   " becomes none and lets the marketplace's value show
    // through.
    if (trimmed.empty()) {
      field->reset();
    } else {
      **field = std::move(trimmed);
    }
  }
  // The upsert below knows only the order id, so this is the one place that ties the order to the
  // owner. EXISTS yields a row with 0 or 1 in either case, so an unknown order is an answer here
  // and not a database failure.
  auto exists =
      TRY(db_result(db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM orders WHERE id = ?1 AND owner = ?2)",
                                 request.order_id, owner),
                    "order.delivery_override.check_scope"));
  if (!exists)
    return fail(
        AppError::invalid_order_data("order.delivery_override.not_found",
                                     "order id " + std::to_string(request.order_id) + " is outside owner scope"));
  // Each address column is assigned from the new row, absent ones included: after an override with
  // a phone, a request with only a city leaves the phone NULL.
  TRY(db_result(db_execute(connection,
                           "INSERT INTO order_delivery_overrides (order_db_id, first_name, last_name, street, city, "
                           "zip_code, country_code, company_name, phone, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                           "?7, ?8, ?9, ?10) ON CONFLICT(order_db_id) DO UPDATE SET first_name = excluded.first_name, "
                           "last_name = excluded.last_name, street = excluded.street, city = excluded.city, "
                           "zip_code = excluded.zip_code, country_code = excluded.country_code, "
                           "company_name = excluded.company_name, phone = excluded.phone, "
                           "updated_at = excluded.updated_at",
                           request.order_id, request.first_name, request.last_name, request.street, request.city,
                           request.zip_code, request.country, request.company, request.phone, format_rfc3339_utc(now)),
                "order.delivery_override.upsert"));
  return {};
}

}  // namespace kx::orders
