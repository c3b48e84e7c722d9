// db/schema_invoices.cpp
//
// The tables of sales invoices and their KSeF submission.
#include "db/schema_tables.h"

namespace kx::schema::table {

// sales_invoices with their indexes, and sales_invoice_items.
const std::string_view kSalesInvoices = R"sql(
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
)sql";

// invoice_seller_profiles, invoice_number_sequences, invoice_attachments and invoice_ksef_events
// with their indexes, and the seller-profile index of sales_invoices (migration 11).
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

}  // namespace kx::schema::table
