// db/schema_stock.cpp
//
// The tables of the stock register.
#include "db/schema_tables.h"

namespace kx::schema::table {

// stock_products, stock_product_offers, stock_product_locations, stock_history and
// stock_locations with their indexes, except those of stock_locations.
const std::string_view kStock = R"sql(
CREATE TABLE IF NOT EXISTS stock_products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    sku TEXT NOT NULL,
    ean TEXT,
    name TEXT NOT NULL,
    image_url TEXT,
    unit_value TEXT,
    currency TEXT NOT NULL DEFAULT 'PLN',
    qty INTEGER NOT NULL DEFAULT 0,
    min_qty INTEGER NOT NULL DEFAULT 0,
    location TEXT,
    last_pushed_qty INTEGER,
    created_at TEXT NOT NULL,
    archived_at TEXT,
    UNIQUE(owner, sku)
);
CREATE TABLE IF NOT EXISTS stock_product_offers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    product_id INTEGER NOT NULL REFERENCES stock_products(id) ON DELETE CASCADE,
    marketplace TEXT NOT NULL,
    offer_id TEXT NOT NULL,
    account TEXT,
    UNIQUE(owner, marketplace, offer_id)
);
CREATE INDEX IF NOT EXISTS idx_stock_product_offers_pid ON stock_product_offers(owner, product_id);
CREATE TABLE IF NOT EXISTS stock_product_locations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    product_id INTEGER NOT NULL REFERENCES stock_products(id) ON DELETE CASCADE,
    code TEXT NOT NULL,
    qty INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, product_id, code)
);
CREATE INDEX IF NOT EXISTS idx_stock_product_locations_code ON stock_product_locations(owner, code);
CREATE TABLE IF NOT EXISTS stock_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    product_id INTEGER NOT NULL REFERENCES stock_products(id) ON DELETE CASCADE,
    delta INTEGER NOT NULL,
    reason TEXT NOT NULL,
    note TEXT,
    ref_id TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_stock_history_pid ON stock_history(owner, product_id, id);
CREATE INDEX IF NOT EXISTS idx_stock_history_owner_created ON stock_history(owner, created_at);
CREATE TABLE IF NOT EXISTS stock_locations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    parent_id INTEGER REFERENCES stock_locations(id) ON DELETE RESTRICT,
    kind TEXT NOT NULL CHECK(kind IN ('warehouse','building','zone','rack','bin')),
    name TEXT NOT NULL,
    code TEXT NOT NULL,
    color TEXT NOT NULL DEFAULT '#6c5fc7',
    capacity INTEGER NOT NULL DEFAULT 0,
    pickable INTEGER NOT NULL DEFAULT 1,
    priority INTEGER NOT NULL DEFAULT 100,
    pos_x REAL NOT NULL DEFAULT 0,
    pos_y REAL NOT NULL DEFAULT 0,
    width REAL NOT NULL DEFAULT 30,
    height REAL NOT NULL DEFAULT 24,
    shape TEXT NOT NULL DEFAULT 'rect',
    rotation REAL NOT NULL DEFAULT 0,
    meta TEXT,
    created_at TEXT NOT NULL,
    UNIQUE(owner, code)
);
)sql";

// The indexes of stock_locations, made after its add-column steps.
const std::string_view kStockLocationIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_stock_locations_parent ON stock_locations(owner, parent_id);
CREATE INDEX IF NOT EXISTS idx_stock_locations_code ON stock_locations(owner, code);
)sql";

// Created at every start, after the add-column steps:
// - the orders still to be taken off stock: the deduction of shipped orders
//   asks for them before every stock listing, so finding none must not read
//   every order;
// - locations by their code compared upper-cased, as every look-up of a
//   place by an entered code compares it (a pick priority per placement
//   taken out, so the deduction of one line must not read every location);
// - products by EAN, as an order line's offer id is matched against the SKU
//   (the unique key) or the EAN of every product.
const std::string_view kStockLookupIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_orders_stock_pending ON orders(owner) WHERE stock_deducted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_stock_locations_upper_code ON stock_locations(owner, UPPER(code));
CREATE INDEX IF NOT EXISTS idx_stock_products_ean ON stock_products(owner, ean);
)sql";

// The journal's movements of a period with what the analytics sum and group
// (reason, delta, product): the summary, the daily series and the best
// sellers read the index alone. Created at every start.
const std::string_view kStockJournalPeriodIndex = R"sql(
CREATE INDEX IF NOT EXISTS idx_stock_history_owner_period ON stock_history(owner, created_at, reason, delta, product_id);
)sql";

// The orders taken off stock, by the key that names an order on its
// marketplace: an order is deducted (or stamped as counted) once per key,
// whatever becomes of its row. A purge of the account's orders followed by
// a synchronisation brings the row back without its stamp; the claim stays,
// so its lines are not taken off a second time. Made with the claims of the
// orders already stamped (db_create_stock_tables).
const std::string_view kStockOrderClaims = R"sql(
CREATE TABLE IF NOT EXISTS stock_order_claims (
    owner TEXT NOT NULL,
    marketplace TEXT NOT NULL,
    external_order_id TEXT NOT NULL,
    claimed_at TEXT NOT NULL,
    PRIMARY KEY (owner, marketplace, external_order_id)
);
)sql";

// The Allegro quantity commands whose outcome is not known yet (migration
// 26), one per product and account: written before the command is sent and
// removed once Allegro answered it. A push of the same quantity to the same
// offers sends the command again under its id, which Allegro runs once.
const std::string_view kStockPushCommands = R"sql(
CREATE TABLE IF NOT EXISTS stock_push_commands (
    owner TEXT NOT NULL,
    product_id INTEGER NOT NULL,
    account TEXT NOT NULL,
    offers TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    command_id TEXT NOT NULL,
    sent_at TEXT NOT NULL,
    PRIMARY KEY (owner, product_id, account)
);
)sql";

}  // namespace kx::schema::table
