// db/schema_core.cpp
//
// The tables the whole program shares: the migration journal, the settings, the
// connected accounts, the e-mails offered at sign-in, the print journal, and the trail of
// commerce events with the outbox that carries them to the marketplaces.
#include "db/schema_tables.h"

namespace kx::schema::table {

// schema_migrations: one row per applied migration (db/migrate.h).
const std::string_view kSchemaMigrations = R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    applied_at TEXT NOT NULL
);
)sql";

// app_settings: the key-value settings (db/settings.h).
const std::string_view kAppSettings = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT);
)sql";

// integrations: the connected marketplace and carrier accounts, in their first shape
// (the add-column steps of the migration complete it).
const std::string_view kIntegrations = R"sql(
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
)sql";

// print_jobs: the print journal.
const std::string_view kPrintJobs = R"sql(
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
)sql";

// recent_login_emails: the e-mails offered at sign-in (migration 12).
const std::string_view kRecentLoginEmails = R"sql(
CREATE TABLE IF NOT EXISTS recent_login_emails (
    email TEXT PRIMARY KEY,
    last_used_at TEXT NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_recent_login_emails_last_used ON recent_login_emails(last_used_at DESC);
)sql";

// allegro_set_aside_forms: the Allegro checkout forms that could not be read,
// mapped or fetched, kept per owner and account login until a later run
// stores them (migration 17). `message` is the last try's failure;
// `set_aside_at` the first time, `tried_at` the last.
const std::string_view kAllegroSetAsideForms = R"sql(
CREATE TABLE IF NOT EXISTS allegro_set_aside_forms (
    owner TEXT NOT NULL,
    login TEXT NOT NULL,
    form_id TEXT NOT NULL,
    message TEXT NOT NULL,
    set_aside_at TEXT NOT NULL,
    tried_at TEXT NOT NULL,
    PRIMARY KEY (owner, login, form_id)
);
)sql";

// erli_order_sync_marks: per owner and Erli account login, the time up to
// which every changed order is stored (migration 22): the start of the last
// run of the account that ended without a failure, pulled back to the
// oldest change of an order that run set aside. The next run reads back to
// it, whatever time has passed.
const std::string_view kErliOrderSyncMarks = R"sql(
CREATE TABLE IF NOT EXISTS erli_order_sync_marks (
    owner TEXT NOT NULL,
    login TEXT NOT NULL,
    stored_through TEXT NOT NULL,
    PRIMARY KEY (owner, login)
);
)sql";

// commerce_events and integration_outbox: what happened to an offer, invoice or return, and
// what is still to be sent for it.
// The outbox entries of one offer, invoice or return: every store of a
// marketplace offer marks its entries done by (owner, type, id), which
// without this index reads the whole outbox (a synchronisation of n new
// offers would read it n times). Created at every start, after the
// numbered migrations have made the table.
const std::string_view kOutboxAggregateIndex = R"sql(
CREATE INDEX IF NOT EXISTS idx_integration_outbox_aggregate
    ON integration_outbox(owner, aggregate_type, aggregate_id);
)sql";

const std::string_view kCommerceEvents = R"sql(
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

}  // namespace kx::schema::table
