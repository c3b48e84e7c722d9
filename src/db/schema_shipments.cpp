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

// carrier_pending_shipments: a carrier shipment that is being made, written
// before the create request goes out and removed only once the shipment is
// recorded in `shipments` and its label saved (migration 20). `state` is
// 'sending' (the create may or may not have reached the carrier),
// 'created' (the carrier's id is known) or 'recorded' (in `shipments`, the
// label still to fetch). `reference` is what the carrier can be asked by
// when the outcome of a create is unknown.
const std::string_view kCarrierPendingShipments = R"sql(
CREATE TABLE IF NOT EXISTS carrier_pending_shipments (
    owner TEXT NOT NULL,
    provider TEXT NOT NULL,
    request_key TEXT NOT NULL,
    order_db_id INTEGER NOT NULL,
    reference TEXT NOT NULL,
    state TEXT NOT NULL,
    external_shipment_id TEXT,
    tracking_number TEXT,
    service TEXT,
    request_body TEXT NOT NULL,
    started_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (owner, provider, request_key)
);
)sql";

// shipments with their indexes, and pickup_shipments: which shipments a pickup collects.
// inpost_merchant_shipment_attempts: a merchant shipment from the moment its
// create request is about to go out (migration 18), so a retry, a second
// click or a run after a killed process follows the shipment instead of
// creating another. One row per owner and order (`request_key` "order";
// rows written before hold the digest of the account and the body sent and
// are read with the order's). `state`: SENDING (sent or about to be;
// outcome unknown until a reply or a look at the platform), ACCEPTED (the
// platform gave its tracking number; older rows only), RECORDED (in
// `shipments`), LABELLED (label saved).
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

// pending_shipment_commands: every shipment-management create command from
// before it is sent until its outcome is stored. A row whose state is
// PENDING (sent or about to be, not known accepted), ACCEPTED (polled, no
// final status yet) or SUCCEEDED (Allegro named the shipment, the local row
// is not written yet) is open: the order's next run follows that command
// instead of sending a new one, so at most one open command per order.
// RECORDED, REJECTED and NOT_ACCEPTED are final.
const std::string_view kPendingShipmentCommands = R"sql(
CREATE TABLE IF NOT EXISTS pending_shipment_commands (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    order_db_id INTEGER NOT NULL,
    order_id TEXT NOT NULL,
    login TEXT NOT NULL,
    command_id TEXT NOT NULL UNIQUE,
    state TEXT NOT NULL DEFAULT 'PENDING',
    shipment_id TEXT,
    detail TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY(order_db_id) REFERENCES orders(id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_pending_shipment_commands_open
    ON pending_shipment_commands(owner, order_db_id) WHERE state IN ('PENDING', 'ACCEPTED', 'SUCCEEDED');
)sql";

// pickup_commands: courier bookings sent to Allegro and not yet settled. A row
// is written before its create command goes out and removed in the
// transaction that stores the booked pickup, or once Allegro's answer is
// final (refused); while it stands, a new booking of any of its shipments
// follows this command instead of sending another one. pickup_id is set when
// Allegro confirmed the booking but the pickup is not stored yet.
const std::string_view kPickupCommands = R"sql(
CREATE TABLE IF NOT EXISTS pickup_commands (
    command_id TEXT PRIMARY KEY,
    owner TEXT NOT NULL,
    login TEXT NOT NULL,
    shipment_ids TEXT NOT NULL,
    pickup_date TEXT NOT NULL,
    min_time TEXT,
    max_time TEXT,
    pickup_id TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pickup_commands_account ON pickup_commands(owner, login);
)sql";

}  // namespace kx::schema::table
