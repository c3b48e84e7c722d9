// db/schema_shipments.cpp
//
// The tables of shipments and carrier pickups.
#include "db/schema_tables.h"

namespace kx::schema::table {

// pickups: the carrier pickups ordered.
const std::string_view kPickups = R"sql(
CREATE TABLE IF NOT EXISTS pickups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    login TEXT NOT NULL,
    owner TEXT,
    provider TEXT NOT NULL DEFAULT 'allegro_wza',
    pickup_id TEXT,
    pickup_date TEXT,
    min_time TEXT,
    max_time TEXT,
    shipment_count INTEGER,
    shipment_ids TEXT,
    created_at TEXT
);
)sql";

// shipments with their indexes, and pickup_shipments: which shipments a pickup collects.
// inpost_merchant_shipment_attempts: a merchant shipment from the moment its
// create request is about to go out (migration 18), so a retry, a second
// click or a run after a killed process follows the shipment instead of
// creating another. One row per owner, order and request (`request_key`,
// the digest of the account and the body sent). `state`: SENDING (sent or
// about to be; outcome unknown until a reply), ACCEPTED (the platform gave
// its tracking number), RECORDED (in `shipments`), LABELLED (label saved).
const std::string_view kInpostMerchantShipmentAttempts = R"sql(
CREATE TABLE IF NOT EXISTS inpost_merchant_shipment_attempts (
    owner TEXT NOT NULL,
    order_db_id INTEGER NOT NULL,
    request_key TEXT NOT NULL,
    account TEXT NOT NULL,
    order_id TEXT NOT NULL,
    state TEXT NOT NULL,
    tracking_number TEXT,
    service TEXT,
    label_path TEXT,
    started_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (owner, order_db_id, request_key)
);
)sql";

const std::string_view kShipments = R"sql(
CREATE TABLE IF NOT EXISTS shipments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    order_db_id INTEGER NOT NULL,
    marketplace TEXT NOT NULL,
    provider TEXT NOT NULL,
    external_shipment_id TEXT NOT NULL,
    tracking_number TEXT,
    carrier TEXT,
    service TEXT,
    label_path TEXT,
    status TEXT NOT NULL DEFAULT 'CREATED',
    external_status TEXT,
    created_at TEXT,
    canceled_at TEXT,
    origin TEXT NOT NULL DEFAULT 'LOCAL',
    source_seen_at TEXT,
    UNIQUE(owner, provider, external_shipment_id),
    FOREIGN KEY(order_db_id) REFERENCES orders(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_shipments_order ON shipments(owner, order_db_id, status);
CREATE INDEX IF NOT EXISTS idx_shipments_provider ON shipments(owner, provider, external_shipment_id);
CREATE TABLE IF NOT EXISTS pickup_shipments (
    pickup_db_id INTEGER NOT NULL,
    provider TEXT NOT NULL,
    external_shipment_id TEXT NOT NULL,
    PRIMARY KEY(pickup_db_id, provider, external_shipment_id),
    FOREIGN KEY(pickup_db_id) REFERENCES pickups(id) ON DELETE CASCADE
);
)sql";

}  // namespace kx::schema::table
