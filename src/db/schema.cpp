#include "db/schema.h"

namespace kx::schema {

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

#define KX_ORDERS_COLUMNS                                                        \
  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                  \
  "    account_name TEXT NOT NULL,\n"                                            \
  "    external_order_id TEXT NOT NULL,\n"                                       \
  "    marketplace TEXT NOT NULL,\n"                                             \
  "    message_to_seller TEXT,\n"                                                \
  "    pickup_id INTEGER,\n"                                                     \
  "    delivery_cost TEXT,\n"                                                    \
  "    delivery_currency TEXT,\n"                                                \
  "    status TEXT,\n"                                                           \
  "    fulfillment_status TEXT,\n"                                               \
  "    canonical_status TEXT NOT NULL DEFAULT 'CONFIRMED',\n"                    \
  "    canonical_fulfillment_status TEXT NOT NULL DEFAULT 'UNFULFILLED',\n"      \
  "    payment_detail_id INTEGER,\n"                                             \
  "    total_to_pay TEXT,\n"                                                     \
  "    currency TEXT,\n"                                                         \
  "    external_updated_at TEXT,\n"                                              \
  "    buyer_id INTEGER,\n"                                                      \
  "    delivery_id INTEGER,\n"                                                   \
  "    invoice_id INTEGER,\n"                                                    \
  "    local_status TEXT,\n"                                                     \
  "    shipment_ids TEXT,\n"                                                     \
  "    carrier TEXT,\n"                                                          \
  "    inpost_shipments TEXT,\n"                                                 \
  "    owner TEXT NOT NULL,\n"                                                   \
  "    stock_deducted_at TEXT,\n"                                                \
  "    UNIQUE(owner, marketplace, account_name, external_order_id),\n"          \
  "    FOREIGN KEY(pickup_id) REFERENCES pickup_details(id) ON DELETE SET NULL,\n"       \
  "    FOREIGN KEY(payment_detail_id) REFERENCES payment_details(id) ON DELETE SET NULL,\n" \
  "    FOREIGN KEY(buyer_id) REFERENCES buyers(id) ON DELETE SET NULL,\n"                 \
  "    FOREIGN KEY(delivery_id) REFERENCES delivery(id) ON DELETE SET NULL,\n"            \
  "    FOREIGN KEY(invoice_id) REFERENCES invoices(id) ON DELETE SET NULL\n"

const std::string_view kCoreBatch =
    R"sql(
CREATE TABLE IF NOT EXISTS integrations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    integration_id TEXT NOT NULL UNIQUE,
    login TEXT NOT NULL,
    first_name TEXT,
    last_name TEXT,
    email TEXT,
    base_marketplace TEXT,
    company TEXT,
    features TEXT,
    owner TEXT,
    platform TEXT DEFAULT 'allegro',
    last_event_id TEXT,
    collect_orders INTEGER NOT NULL DEFAULT 1,
    status TEXT,
    error_action TEXT,
    error_message TEXT,
    access_token TEXT NOT NULL,
    refresh_token TEXT NOT NULL,
    expires_at INTEGER NOT NULL
);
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
CREATE TABLE IF NOT EXISTS orders (
)sql" KX_ORDERS_COLUMNS R"sql();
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

const std::string_view kOrdersRebuild =
    "CREATE TABLE orders_v2 (\n" KX_ORDERS_COLUMNS R"sql();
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

#define KX_PICKUPS_TABLE                                   \
  "CREATE TABLE IF NOT EXISTS pickups (\n"                 \
  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"            \
  "    login TEXT NOT NULL,\n"                             \
  "    owner TEXT,\n"                                      \
  "    provider TEXT NOT NULL DEFAULT 'allegro_wza',\n"    \
  "    pickup_id TEXT,\n"                                  \
  "    pickup_date TEXT,\n"                                \
  "    min_time TEXT,\n"                                   \
  "    max_time TEXT,\n"                                   \
  "    shipment_count INTEGER,\n"                          \
  "    shipment_ids TEXT,\n"                               \
  "    created_at TEXT\n"                                  \
  ");\n"

#define KX_APP_SETTINGS_TABLE "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT);\n"

const std::string_view kBaseBatch =
    R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    applied_at TEXT NOT NULL
);
)sql" KX_APP_SETTINGS_TABLE KX_PICKUPS_TABLE R"sql(
CREATE TABLE IF NOT EXISTS print_jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL,
    kind TEXT NOT NULL,
    document TEXT NOT NULL,
    printer TEXT,
    copies INTEGER NOT NULL DEFAULT 1,
    engine TEXT,
    status TEXT NOT NULL,
    message TEXT,
    spool_path TEXT
);
CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_db_id);
CREATE INDEX IF NOT EXISTS idx_order_items_offer ON order_items(external_offer_id);
)sql";

const std::string_view kShippingBatch = KX_APP_SETTINGS_TABLE KX_PICKUPS_TABLE R"sql(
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

#undef KX_PICKUPS_TABLE
#undef KX_APP_SETTINGS_TABLE

const std::string_view kStockBatch = R"sql(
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

const std::string_view kStockLocationIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_stock_locations_parent ON stock_locations(owner, parent_id);
CREATE INDEX IF NOT EXISTS idx_stock_locations_code ON stock_locations(owner, code);
)sql";

const std::string_view kCommerceModules = R"sql(
CREATE TABLE IF NOT EXISTS offers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL DEFAULT 'manual',
    account_name TEXT,
    external_offer_id TEXT,
    marketplace TEXT,
    title TEXT NOT NULL,
    sku TEXT NOT NULL,
    ean TEXT,
    status TEXT NOT NULL,
    sync_status TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
    price_amount REAL NOT NULL,
    currency TEXT NOT NULL,
    available_quantity INTEGER NOT NULL,
    tax_rate TEXT NOT NULL,
    category TEXT,
    brand TEXT,
    condition_code TEXT NOT NULL,
    description TEXT,
    validation_issues TEXT NOT NULL DEFAULT '[]',
    revision INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, source_platform, account_name, external_offer_id)
);
CREATE INDEX IF NOT EXISTS idx_offers_owner_status ON offers(owner, status, sync_status, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_offers_owner_sku ON offers(owner, sku);
CREATE TABLE IF NOT EXISTS sales_invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL DEFAULT 'manual',
    external_invoice_id TEXT,
    invoice_number TEXT,
    document_type TEXT NOT NULL,
    status TEXT NOT NULL,
    ksef_status TEXT NOT NULL DEFAULT 'NOT_SENT',
    ksef_number TEXT,
    order_db_id INTEGER REFERENCES orders(id) ON DELETE SET NULL,
    external_order_id TEXT,
    corrected_invoice_id INTEGER REFERENCES sales_invoices(id) ON DELETE RESTRICT,
    correction_reason TEXT,
    issue_date TEXT NOT NULL,
    sale_date TEXT NOT NULL,
    due_date TEXT,
    seller_name TEXT NOT NULL,
    seller_tax_id TEXT,
    seller_address TEXT NOT NULL,
    seller_country TEXT NOT NULL,
    buyer_name TEXT NOT NULL,
    buyer_tax_id TEXT,
    buyer_address TEXT NOT NULL,
    buyer_country TEXT NOT NULL,
    currency TEXT NOT NULL,
    payment_method TEXT NOT NULL,
    tax_treatment TEXT NOT NULL,
    net_total REAL NOT NULL,
    tax_total REAL NOT NULL,
    gross_total REAL NOT NULL,
    paid_amount REAL NOT NULL DEFAULT 0,
    notes TEXT,
    revision INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    issued_at TEXT,
    UNIQUE(owner, invoice_number)
);
CREATE INDEX IF NOT EXISTS idx_sales_invoices_owner_status ON sales_invoices(owner, status, issue_date DESC);
CREATE INDEX IF NOT EXISTS idx_sales_invoices_owner_ksef ON sales_invoices(owner, ksef_status, updated_at DESC);
CREATE TABLE IF NOT EXISTS sales_invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL REFERENCES sales_invoices(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    sku TEXT,
    quantity REAL NOT NULL,
    unit TEXT NOT NULL,
    unit_net REAL NOT NULL,
    tax_rate TEXT NOT NULL,
    net_amount REAL NOT NULL,
    tax_amount REAL NOT NULL,
    gross_amount REAL NOT NULL,
    UNIQUE(invoice_id, position)
);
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
CREATE TABLE IF NOT EXISTS commerce_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    aggregate_type TEXT NOT NULL,
    aggregate_id INTEGER NOT NULL,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_commerce_events_aggregate
    ON commerce_events(owner, aggregate_type, aggregate_id, created_at DESC);
CREATE TABLE IF NOT EXISTS integration_outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    platform TEXT NOT NULL,
    aggregate_type TEXT NOT NULL,
    aggregate_id INTEGER NOT NULL,
    operation TEXT NOT NULL,
    idempotency_key TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'PENDING',
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_at TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, platform, idempotency_key)
);
CREATE INDEX IF NOT EXISTS idx_integration_outbox_pending ON integration_outbox(status, next_attempt_at, created_at);
)sql";

const std::string_view kOfferImageCache = R"sql(
CREATE TABLE IF NOT EXISTS offer_image_cache (
    owner TEXT NOT NULL,
    offer_id TEXT NOT NULL,
    image_url TEXT,
    fetched_at TEXT NOT NULL,
    PRIMARY KEY (owner, offer_id)
);
)sql";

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

const std::string_view kKsefTables = R"sql(
CREATE TABLE IF NOT EXISTS invoice_seller_profiles (
    id TEXT PRIMARY KEY,
    owner TEXT NOT NULL,
    display_name TEXT NOT NULL,
    legal_name TEXT NOT NULL,
    nip TEXT NOT NULL,
    street TEXT NOT NULL,
    post_code TEXT NOT NULL,
    city TEXT NOT NULL,
    country TEXT NOT NULL DEFAULT 'PL',
    email TEXT,
    phone TEXT,
    bank_account TEXT,
    bank_swift TEXT,
    krs TEXT,
    regon TEXT,
    bdo TEXT,
    issue_place TEXT,
    numbering_prefix TEXT NOT NULL DEFAULT 'FV',
    active INTEGER NOT NULL DEFAULT 0,
    ksef_connection_id TEXT,
    ksef_environment TEXT NOT NULL DEFAULT 'TEST',
    ksef_connection_status TEXT NOT NULL DEFAULT 'NOT_CONFIGURED',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, nip, display_name)
);
CREATE INDEX IF NOT EXISTS idx_invoice_seller_profiles_owner
    ON invoice_seller_profiles(owner, active DESC, display_name);
CREATE UNIQUE INDEX IF NOT EXISTS idx_invoice_seller_profile_active ON invoice_seller_profiles(owner) WHERE active=1;
CREATE TABLE IF NOT EXISTS invoice_number_sequences (
    owner TEXT NOT NULL,
    seller_profile_id TEXT NOT NULL,
    year INTEGER NOT NULL,
    month INTEGER NOT NULL,
    series TEXT NOT NULL,
    next_value INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY(owner, seller_profile_id, year, month, series),
    FOREIGN KEY(seller_profile_id) REFERENCES invoice_seller_profiles(id) ON DELETE RESTRICT
);
CREATE TABLE IF NOT EXISTS invoice_attachments (
    id TEXT PRIMARY KEY,
    owner TEXT NOT NULL,
    invoice_id INTEGER NOT NULL REFERENCES sales_invoices(id) ON DELETE CASCADE,
    file_name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    local_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_invoice_attachments_invoice ON invoice_attachments(owner, invoice_id);
CREATE TABLE IF NOT EXISTS invoice_ksef_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    invoice_id INTEGER NOT NULL REFERENCES sales_invoices(id) ON DELETE CASCADE,
    submission_id TEXT,
    event_type TEXT NOT NULL,
    status TEXT NOT NULL,
    error_code TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_invoice_ksef_events_invoice ON invoice_ksef_events(owner, invoice_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_sales_invoices_profile ON sales_invoices(owner, seller_profile_id, issue_date DESC);
)sql";

const std::string_view kRecentLoginEmails = R"sql(
CREATE TABLE IF NOT EXISTS recent_login_emails (
    email TEXT PRIMARY KEY,
    last_used_at TEXT NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_recent_login_emails_last_used ON recent_login_emails(last_used_at DESC);
)sql";

const std::string_view kOfferTransfer = R"sql(
CREATE TABLE IF NOT EXISTS offer_pending_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    offer_id INTEGER NOT NULL,
    source_url TEXT NOT NULL,
    position INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE(owner, offer_id, position)
);
CREATE INDEX IF NOT EXISTS idx_offer_pending_images_offer ON offer_pending_images(owner, offer_id, position);
CREATE TABLE IF NOT EXISTS offer_category_map (
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL,
    source_category_id TEXT NOT NULL,
    target_platform TEXT NOT NULL,
    target_category_id TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (owner, source_platform, source_category_id, target_platform)
);
)sql";

}  // namespace kx::schema
