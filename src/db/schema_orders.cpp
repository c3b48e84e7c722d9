// db/schema_orders.cpp
//
// The tables of the order register: an order, its lines and platform
// parameters, the details of it kept in rows of their own, the seller's
// delivery change, and migration 1's rebuild of `orders`.
#include "db/schema_tables.h"

namespace kx::schema::table {

// The columns of `orders`, shared by its CREATE and by migration 1's rebuild
// under the name orders_v2 so that both give the same table.
#define KX_ORDERS_COLUMNS                                                                   \
  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                             \
  "    account_name TEXT NOT NULL,\n"                                                       \
  "    external_order_id TEXT NOT NULL,\n"                                                  \
  "    marketplace TEXT NOT NULL,\n"                                                        \
  "    message_to_seller TEXT,\n"                                                           \
  "    pickup_id INTEGER,\n"                                                                \
  "    delivery_cost TEXT,\n"                                                               \
  "    delivery_currency TEXT,\n"                                                           \
  "    status TEXT,\n"                                                                      \
  "    fulfillment_status TEXT,\n"                                                          \
  "    canonical_status TEXT NOT NULL DEFAULT 'CONFIRMED',\n"                               \
  "    canonical_fulfillment_status TEXT NOT NULL DEFAULT 'UNFULFILLED',\n"                 \
  "    payment_detail_id INTEGER,\n"                                                        \
  "    total_to_pay TEXT,\n"                                                                \
  "    currency TEXT,\n"                                                                    \
  "    external_updated_at TEXT,\n"                                                         \
  "    buyer_id INTEGER,\n"                                                                 \
  "    delivery_id INTEGER,\n"                                                              \
  "    invoice_id INTEGER,\n"                                                               \
  "    local_status TEXT,\n"                                                                \
  "    shipment_ids TEXT,\n"                                                                \
  "    carrier TEXT,\n"                                                                     \
  "    inpost_shipments TEXT,\n"                                                            \
  "    owner TEXT NOT NULL,\n"                                                              \
  "    stock_deducted_at TEXT,\n"                                                           \
  "    UNIQUE(owner, marketplace, account_name, external_order_id),\n"                      \
  "    FOREIGN KEY(pickup_id) REFERENCES pickup_details(id) ON DELETE SET NULL,\n"          \
  "    FOREIGN KEY(payment_detail_id) REFERENCES payment_details(id) ON DELETE SET NULL,\n" \
  "    FOREIGN KEY(buyer_id) REFERENCES buyers(id) ON DELETE SET NULL,\n"                   \
  "    FOREIGN KEY(delivery_id) REFERENCES delivery(id) ON DELETE SET NULL,\n"              \
  "    FOREIGN KEY(invoice_id) REFERENCES invoices(id) ON DELETE SET NULL\n"

// orders, in its current shape.
const std::string_view kOrders = R"sql(
CREATE TABLE IF NOT EXISTS orders (
)sql" KX_ORDERS_COLUMNS R"sql();
)sql";

// buyers, delivery, invoices, pickup_details and payment_details: the details of an order
// kept in rows of their own.
const std::string_view kOrderDetails = R"sql(
CREATE TABLE IF NOT EXISTS buyers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    buyer_id TEXT,
    buyer_login TEXT,
    buyer_email TEXT,
    buyer_first_name TEXT,
    buyer_last_name TEXT,
    buyer_company_name TEXT,
    buyer_street TEXT,
    buyer_city TEXT,
    buyer_zip_code TEXT,
    buyer_country TEXT,
    buyer_phone TEXT
);
CREATE TABLE IF NOT EXISTS delivery (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    delivery_method_id TEXT,
    delivery_method_name TEXT,
    delivery_first_name TEXT,
    delivery_last_name TEXT,
    delivery_street TEXT,
    delivery_city TEXT,
    delivery_zip_code TEXT,
    delivery_country_code TEXT,
    delivery_company TEXT,
    delivery_phone TEXT
);
CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    required INTEGER NOT NULL DEFAULT 0,
    street TEXT,
    city TEXT,
    zip_code TEXT,
    country TEXT,
    company TEXT,
    company_id_type TEXT,
    company_id_value TEXT,
    vat_payer_status TEXT,
    tax_id TEXT,
    first_name TEXT,
    last_name TEXT,
    due_date TEXT
);
CREATE TABLE IF NOT EXISTS pickup_details (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pickup_point_id TEXT,
    pickup_name TEXT,
    pickup_description TEXT,
    pickup_street TEXT,
    pickup_zip_code TEXT,
    pickup_city TEXT,
    pickup_country TEXT
);
CREATE TABLE IF NOT EXISTS payment_details (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payment_id TEXT,
    payment_type TEXT,
    payment_provider TEXT,
    payment_finished_at TEXT,
    payment_amount TEXT,
    payment_currency TEXT
);
)sql";

// order_items and order_platform_params.
const std::string_view kOrderItems = R"sql(
CREATE TABLE IF NOT EXISTS order_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_db_id INTEGER NOT NULL,
    external_offer_id TEXT NOT NULL,
    product_name TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    price TEXT NOT NULL,
    currency TEXT NOT NULL,
    bought_at TEXT NOT NULL,
    product_url TEXT,
    image_url TEXT,
    FOREIGN KEY(order_db_id) REFERENCES orders(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS order_platform_params (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    order_db_id INTEGER NOT NULL,
    platform TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    FOREIGN KEY(order_db_id) REFERENCES orders(id) ON DELETE CASCADE
);
)sql";

// order_delivery_overrides: the delivery address changed by the seller.
const std::string_view kOrderDeliveryOverrides = R"sql(
CREATE TABLE IF NOT EXISTS order_delivery_overrides (
    order_db_id INTEGER PRIMARY KEY,
    first_name TEXT,
    last_name TEXT,
    street TEXT,
    city TEXT,
    zip_code TEXT,
    country_code TEXT,
    company_name TEXT,
    phone TEXT,
    updated_at TEXT NOT NULL,
    FOREIGN KEY(order_db_id) REFERENCES orders(id) ON DELETE CASCADE
);
)sql";

// The indexes of order_items.
const std::string_view kOrderItemIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_db_id);
CREATE INDEX IF NOT EXISTS idx_order_items_offer ON order_items(external_offer_id);
)sql";

// Migration 1: the orders layout under the name orders_v2, the copy, the swap.
const std::string_view kOrdersRebuild = "CREATE TABLE orders_v2 (\n" KX_ORDERS_COLUMNS R"sql();
INSERT INTO orders_v2 (id, account_name, external_order_id, marketplace, message_to_seller, pickup_id,
    delivery_cost, delivery_currency, status, fulfillment_status, payment_detail_id, total_to_pay, currency,
    external_updated_at, buyer_id, delivery_id, invoice_id, local_status, shipment_ids, carrier,
    inpost_shipments, owner, stock_deducted_at)
SELECT id, account_name, external_order_id, COALESCE(NULLIF(marketplace, ''), 'allegro'), message_to_seller,
    pickup_id, delivery_cost, delivery_currency, status, fulfillment_status, payment_detail_id, total_to_pay,
    currency, external_updated_at, buyer_id, delivery_id, invoice_id, local_status, shipment_ids, carrier,
    inpost_shipments, COALESCE(owner, ''), stock_deducted_at
FROM orders;
DROP TABLE orders;
ALTER TABLE orders_v2 RENAME TO orders;
CREATE INDEX idx_orders_owner_status ON orders(owner, local_status, fulfillment_status, status);
CREATE INDEX idx_orders_external_updated ON orders(owner, external_updated_at);
)sql";

#undef KX_ORDERS_COLUMNS

}  // namespace kx::schema::table
