// db/schema_returns.cpp
//
// The tables of customer returns.
#include "db/schema_tables.h"

namespace kx::schema::table {

// customer_returns with their indexes, and customer_return_items.
const std::string_view kCustomerReturns = R"sql(
CREATE TABLE IF NOT EXISTS customer_returns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL DEFAULT 'manual',
    account_name TEXT,
    external_return_id TEXT,
    order_db_id INTEGER REFERENCES orders(id) ON DELETE SET NULL,
    external_order_id TEXT,
    customer_name TEXT NOT NULL,
    customer_email TEXT,
    return_type TEXT NOT NULL,
    status TEXT NOT NULL,
    resolution TEXT NOT NULL,
    reason_code TEXT NOT NULL,
    reason_details TEXT,
    requested_at TEXT NOT NULL,
    refund_due_at TEXT,
    received_at TEXT,
    refunded_at TEXT,
    refund_status TEXT NOT NULL,
    refund_amount REAL NOT NULL,
    currency TEXT NOT NULL,
    return_carrier TEXT,
    tracking_number TEXT,
    restock_policy TEXT NOT NULL,
    notes TEXT,
    revision INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, source_platform, account_name, external_return_id)
);
CREATE INDEX IF NOT EXISTS idx_customer_returns_owner_status ON customer_returns(owner, status, requested_at DESC);
CREATE INDEX IF NOT EXISTS idx_customer_returns_owner_deadline ON customer_returns(owner, refund_due_at, refund_status);
CREATE TABLE IF NOT EXISTS customer_return_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    return_id INTEGER NOT NULL REFERENCES customer_returns(id) ON DELETE CASCADE,
    order_item_id TEXT,
    sku TEXT,
    name TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    item_condition TEXT NOT NULL,
    resolution TEXT NOT NULL
);
)sql";

// return_stock_receipts: returned items taken back into stock (migration 10).
const std::string_view kReturnStockReceipts = R"sql(
CREATE TABLE IF NOT EXISTS return_stock_receipts (
    return_id INTEGER NOT NULL REFERENCES customer_returns(id) ON DELETE CASCADE,
    product_id INTEGER NOT NULL REFERENCES stock_products(id) ON DELETE RESTRICT,
    quantity INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    PRIMARY KEY (return_id, product_id)
);
CREATE INDEX IF NOT EXISTS idx_return_stock_receipts_product ON return_stock_receipts(product_id, received_at DESC);
)sql";

// A case's lines by case (every case read, and the cascade when a case is
// deleted), and the owner's cases in the order the list shows them. Created
// at every start, after the numbered migrations have made the tables.
const std::string_view kReturnLookupIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_customer_return_items_return ON customer_return_items(return_id, id);
CREATE INDEX IF NOT EXISTS idx_customer_returns_owner_list ON customer_returns(owner, requested_at DESC, id DESC);
)sql";

}  // namespace kx::schema::table
