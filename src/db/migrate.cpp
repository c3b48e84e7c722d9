/*
 * Brings a database up to the current schema through three entry points, each of which takes the
 * Database lock itself: the move of the old accounts table, the core tables, and the full upgrade.
 * The full upgrade creates base tables, adds missing columns, runs the numbered migrations and
 * then builds lookup indexes and repairs data, and later stages rely on columns that earlier ones
 * add. A numbered migration is recorded in schema_migrations together with its work and is skipped
 * from then on. The other steps run at every start, so they have to accept a database that already
 * has their result. A failed status stops the run and is handed to the caller through the TRY
 * macros.
 */
#include "db/migrate.h"

#include <array>
#include <cctype>
#include <span>
#include <utility>

#include "db/repairs.h"
#include "db/schema.h"
#include "db/schema_tables.h"
#include "db/statement.h"
#include "support/time.h"

namespace kx {
namespace {

// Runs the statements of a batch one after another; the first failure ends
// it (as sqlite3_exec does within one text).
SqlStatus run_batch(sqlite3* connection, schema::Batch batch) {
  // No transaction is opened here. Inside a numbered migration the caller's transaction covers the
  // whole batch; called directly, as for the base batch, the texts that ran before a failure stay
  // in effect and run again at the next start.
  for (const std::string_view* statements : batch) TRY_STATUS(db_exec(connection, *statements));
  return {};
}

// One column to add, with the text that follows its name in ALTER TABLE. SQLite refuses to add a
// NOT NULL column without a non-null default, so a NOT NULL declaration in these lists has to
// carry a DEFAULT.
struct AddColumn {
  std::string_view table;
  std::string_view column;
  std::string_view declaration;
};

// Reads the column list once and checks every step against it, so all steps must belong to
// `table`. A step for another table would be compared with the wrong set of names.
SqlStatus add_columns(sqlite3* connection, std::string_view table, std::span<const AddColumn> steps) {
  auto columns = TRY(db_table_columns(connection, table));
  for (const auto& step : steps)
    TRY_STATUS(db_add_column_if_missing(connection, step.table, columns, step.column, step.declaration));
  return {};
}

// ---- A. legacy accounts -------------------------------------------------

SqlStatus rename_legacy_id_column(sqlite3* connection) {
  // Acts only when the old name is present and the new one is not. A second run therefore changes
  // nothing, and a table that has both columns is left alone, where the rename would fail on the
  // duplicate name.
  if (TRY(db_column_exists(connection, "integrations", "allegro_id")) &&
      !TRY(db_column_exists(connection, "integrations", "integration_id")))
    TRY_STATUS(db_exec(connection, "ALTER TABLE integrations RENAME COLUMN allegro_id TO integration_id"));
  return {};
}

SqlStatus copy_legacy_accounts(sqlite3* connection) {
  // Has to come before the copy, which writes integration_id: an integrations table still carrying
  // allegro_id would make that statement fail. It stands outside the transaction, so the rename
  // remains even if the copy fails.
  TRY_STATUS(rename_legacy_id_column(connection));
  auto transaction = TRY(Transaction::begin(connection));
  // The row keeps its id. With OR IGNORE a clash on a unique value skips that one row instead of
  // failing the statement, so the tokens of an account already in integrations are not overwritten
  // by the old ones.
  TRY_STATUS(db_exec(connection,
                     "INSERT OR IGNORE INTO integrations (id, integration_id, login, first_name, last_name, email, "
                     "base_marketplace, company, features, access_token, refresh_token, expires_at) "
                     "SELECT id, allegro_id, login, first_name, last_name, email, base_marketplace, company, "
                     "features, access_token, refresh_token, expires_at FROM allegro_accounts"));
  // A legacy row whose account now stands in integrations has moved: it is
  // removed, so an account deleted later does not come back at the next
  // start. Rows that could not be copied (an id taken by another account)
  // stay and are offered again; the table goes once it is empty.
  TRY_STATUS(db_exec(connection,
                     "DELETE FROM allegro_accounts WHERE allegro_id IN (SELECT integration_id FROM integrations)"));
  if (TRY(db_query_i64(connection, "SELECT COUNT(*) FROM allegro_accounts")) == 0)
    TRY_STATUS(db_exec(connection, "DROP TABLE allegro_accounts"));
  return transaction.commit();
}

// ---- E. numbered migrations ---------------------------------------------

constexpr std::array<std::string_view, kMigrationCount> kNames = {
    "universal_order_identity",
    "canonical_commerce_domain",
    "source_shipment_tracking",
    "operational_commerce_modules",
    "marketplace_commerce_integrations",
    "lazy_marketplace_offer_details",
    "marketplace_offer_events",
    "marketplace_offer_sync_schedule",
    "offer_image_cache",
    "return_inventory_receipts",
    "local_first_ksef_fa3",
    "recent_login_emails",
    "shipment_status_from_external",
    "returns_service",
    "drop_invoice_providers",
    "offer_transfer",
    "allegro_set_aside_forms",
    "pending_shipment_commands",
    "pickup_booking_commands",
    "carrier_pending_shipments",
    "inpost_merchant_shipment_attempts",
    "erli_order_sync_marks",
    "offer_list_index",
    "offer_publish_attempts",
    "offer_publish_attempt_revision",
    "stock_push_commands",
    "offer_list_counts",
};

SqlStatus record_migration(sqlite3* connection, int version) {
  // The name is the program's own literal, written into the statement.
  std::string sql = "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, '";
  // The names are indexed by version - 1 without a check, so version must lie between 1 and
  // kMigrationCount; version 2 is stored as canonical_commerce_domain. Where a migration changes
  // anything, this insert belongs in the same transaction as that change.
  sql.append(kNames[version - 1]).append("', ?2)");
  TRY(db_execute(connection, sql, version, rfc3339_utc_now()));
  return {};
}

// Words are matched in upper case, and a NULL or unknown word takes the ELSE value: an order
// without status becomes CONFIRMED. The shipments' update reads the old row on its right-hand
// sides, so external_status receives the provider's word although status is overwritten in the
// same statement. For pickups the order matters: NULL owners and providers are filled first
// because a unique index treats NULLs as different, then links of duplicates go, then the
// duplicates, then the index is built. Of pickups 4 and 9 with one identity, 4 stays.
constexpr std::string_view kStatusBackfill = R"sql(
UPDATE orders SET canonical_status = CASE
    WHEN UPPER(COALESCE(status, '')) IN ('CANCELLED', 'CANCELED', 'REFUSED', 'REJECTED') THEN 'CANCELED'
    WHEN UPPER(COALESCE(status, '')) IN ('BOUGHT', 'FILLED_IN', 'PENDING', 'PENDING_PAYMENT') THEN 'PENDING_PAYMENT'
    WHEN UPPER(COALESCE(status, '')) IN ('RETURNED', 'RETURNING_TO_SENDER') THEN 'RETURNED'
    ELSE 'CONFIRMED' END;
UPDATE orders SET canonical_fulfillment_status = CASE
    WHEN UPPER(COALESCE(fulfillment_status, '')) IN ('CANCELLED', 'CANCELED') THEN 'CANCELED'
    WHEN UPPER(COALESCE(fulfillment_status, '')) IN ('PICKED_UP', 'DELIVERED', 'RECEIVED') THEN 'DELIVERED'
    WHEN UPPER(COALESCE(fulfillment_status, '')) IN ('SENT', 'SHIPPED', 'READY_FOR_PICKUP', 'ON_THE_WAY') THEN 'SHIPPED'
    WHEN UPPER(COALESCE(fulfillment_status, '')) IN ('READY_FOR_SHIPMENT', 'PROCESSING') THEN 'PROCESSING'
    ELSE 'UNFULFILLED' END;
UPDATE orders SET local_status = 'SHIPPED' WHERE local_status = 'SENT';
UPDATE shipments SET external_status = COALESCE(external_status, status), status = CASE
    WHEN UPPER(status) IN ('CANCELED', 'CANCELLED') THEN 'CANCELED'
    WHEN UPPER(status) IN ('FAILED', 'ERROR') THEN 'FAILED'
    WHEN UPPER(status) IN ('DELIVERED', 'PICKED_UP', 'RECEIVED') THEN 'DELIVERED'
    WHEN UPPER(status) IN ('READY_FOR_PICKUP', 'READYTOPICKUP') THEN 'READY_FOR_PICKUP'
    WHEN UPPER(status) IN ('SENT', 'SHIPPED', 'ON_THE_WAY', 'ONTHEWAY') THEN 'IN_TRANSIT'
    ELSE 'CREATED' END;
UPDATE pickups SET owner = COALESCE(owner, ''), provider = COALESCE(provider, 'legacy')
    WHERE owner IS NULL OR provider IS NULL;
DELETE FROM pickup_shipments WHERE pickup_db_id IN (
    SELECT id FROM pickups WHERE pickup_id IS NOT NULL AND id NOT IN (
        SELECT MIN(id) FROM pickups WHERE pickup_id IS NOT NULL GROUP BY owner, provider, pickup_id));
DELETE FROM pickups WHERE pickup_id IS NOT NULL AND id NOT IN (
    SELECT MIN(id) FROM pickups WHERE pickup_id IS NOT NULL GROUP BY owner, provider, pickup_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_pickups_identity ON pickups(owner, provider, pickup_id)
    WHERE pickup_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_orders_canonical_status
    ON orders(owner, canonical_status, canonical_fulfillment_status, local_status);
)sql";

// N: the provider's status word before the first ':', without '_' and ' ',
// upper-cased (NULL stays NULL, and matches nothing).
#define KX_PROVIDER_WORD                                                                                  \
  "UPPER(REPLACE(REPLACE(CASE WHEN INSTR(external_status, ':') > 0 "                                      \
  "THEN SUBSTR(external_status, 1, INSTR(external_status, ':') - 1) ELSE external_status END, '_', ''), " \
  "' ', ''))"

// Each statement touches only the statuses it lists, so CANCELED, FAILED and DELIVERED rows keep
// theirs. The external status 'picked_up:12' is cut to 'picked_up', becomes 'PICKEDUP' and gives
// DELIVERED. The order runs from the strongest status down: a row just raised to READY_FOR_PICKUP
// is no longer CREATED, so the IN_TRANSIT statement passes over it.
constexpr std::string_view kShipmentStatusCorrection =
    "UPDATE shipments SET status = 'DELIVERED' WHERE status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP') "
    "AND " KX_PROVIDER_WORD
    " IN ('DELIVERED', 'RECEIVED', 'PICKEDUP');\n"
    "UPDATE shipments SET status = 'READY_FOR_PICKUP' WHERE status IN ('CREATED', 'IN_TRANSIT') AND " KX_PROVIDER_WORD
    " IN ('READYTOPICKUP', 'READYFORPICKUP', 'AVAILABLEFORPICKUP');\n"
    "UPDATE shipments SET status = 'IN_TRANSIT' WHERE status IN ('CREATED') AND " KX_PROVIDER_WORD
    " IN ('SENT', 'SHIPPED', 'ONTHEWAY', 'INTRANSIT', 'RELEASEDFORDELIVERY');\n"
    "UPDATE shipments SET status = 'FAILED' WHERE status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP') "
    "AND " KX_PROVIDER_WORD " IN ('RETURNED', 'RETURNINGTOSENDER');\n";

#undef KX_PROVIDER_WORD

// The two defaults only give existing orders a valid value until the backfill of the same
// migration computes the real one. external_status stays nullable because the backfill uses NULL
// to tell that no provider word has been kept yet.
constexpr AddColumn kMigration2Columns[] = {
    {"orders", "canonical_status", "TEXT NOT NULL DEFAULT 'CONFIRMED'"},
    {"orders", "canonical_fulfillment_status", "TEXT NOT NULL DEFAULT 'UNFULFILLED'"},
    {"shipments", "external_status", "TEXT"},
};

constexpr AddColumn kMigration3Columns[] = {
    {"shipments", "origin", "TEXT NOT NULL DEFAULT 'LOCAL'"},
    {"shipments", "source_seen_at", "TEXT"},
};

constexpr AddColumn kMigration5Columns[] = {
    {"offers", "external_updated_at", "TEXT"},
    {"customer_returns", "external_status", "TEXT"},
    {"customer_returns", "payment_id", "TEXT"},
    {"customer_returns", "refund_id", "TEXT"},
    {"customer_returns", "refund_command_id", "TEXT"},
    {"customer_returns", "refund_error", "TEXT"},
    {"sales_invoices", "seller_street", "TEXT"},
    {"sales_invoices", "seller_post_code", "TEXT"},
    {"sales_invoices", "seller_city", "TEXT"},
    {"sales_invoices", "seller_email", "TEXT"},
    {"sales_invoices", "seller_phone", "TEXT"},
    {"sales_invoices", "buyer_street", "TEXT"},
    {"sales_invoices", "buyer_post_code", "TEXT"},
    {"sales_invoices", "buyer_city", "TEXT"},
    {"sales_invoices", "buyer_email", "TEXT"},
    {"sales_invoices", "buyer_phone", "TEXT"},
    {"sales_invoices", "buyer_company", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "buyer_tax_no_kind", "TEXT"},
    {"sales_invoices", "exempt_tax_kind", "TEXT"},
    {"sales_invoices", "np_tax_kind", "TEXT"},
    {"sales_invoices", "provider_account_id", "INTEGER"},
    {"sales_invoices", "provider", "TEXT"},
    {"sales_invoices", "provider_document_id", "TEXT"},
    {"sales_invoices", "provider_status", "TEXT NOT NULL DEFAULT 'LOCAL'"},
    {"sales_invoices", "provider_view_url", "TEXT"},
    {"sales_invoices", "provider_pdf_url", "TEXT"},
    {"sales_invoices", "provider_error", "TEXT"},
};

constexpr AddColumn kMigration6Columns[] = {
    {"offers", "primary_image_url", "TEXT"},
    {"offers", "source_payload_json", "TEXT"},
    {"offers", "pending_payload_json", "TEXT"},
    {"offers", "details_loaded_at", "TEXT"},
};

constexpr AddColumn kMigration8Columns[] = {
    {"integrations", "last_offer_event_polled_at", "TEXT"},
    {"integrations", "last_offer_full_sync_at", "TEXT"},
};

// The defaults speak for the invoices already stored: they become UNPAID, get an empty JSON object
// as payload and 0 for the NOT NULL flags, while the nullable columns read NULL on them.
constexpr AddColumn kMigration11InvoiceColumns[] = {
    {"sales_invoices", "seller_profile_id", "TEXT"},
    {"sales_invoices", "invoice_kind", "TEXT NOT NULL DEFAULT 'VAT'"},
    {"sales_invoices", "issue_place", "TEXT"},
    {"sales_invoices", "period_from", "TEXT"},
    {"sales_invoices", "period_to", "TEXT"},
    {"sales_invoices", "currency_rate", "REAL"},
    {"sales_invoices", "currency_rate_date", "TEXT"},
    {"sales_invoices", "bank_account", "TEXT"},
    {"sales_invoices", "bank_swift", "TEXT"},
    {"sales_invoices", "payment_state", "TEXT NOT NULL DEFAULT 'UNPAID'"},
    {"sales_invoices", "payment_date", "TEXT"},
    {"sales_invoices", "split_payment", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "cash_accounting", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "self_billing", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "reverse_charge", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "margin_scheme", "TEXT"},
    {"sales_invoices", "correction_effect", "INTEGER"},
    {"sales_invoices", "fa3_payload_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"sales_invoices", "fa3_xml", "TEXT"},
    {"sales_invoices", "fa3_xml_hash", "TEXT"},
    {"sales_invoices", "ksef_environment", "TEXT"},
    {"sales_invoices", "ksef_submission_id", "TEXT"},
    {"sales_invoices", "ksef_session_reference", "TEXT"},
    {"sales_invoices", "ksef_invoice_reference", "TEXT"},
    {"sales_invoices", "ksef_error_code", "TEXT"},
    {"sales_invoices", "ksef_offline_mode", "INTEGER NOT NULL DEFAULT 0"},
    {"sales_invoices", "ksef_offline_deadline", "TEXT"},
    {"sales_invoices", "ksef_upo_xml", "TEXT"},
};

constexpr AddColumn kMigration11ItemColumns[] = {
    {"sales_invoice_items", "ean", "TEXT"}, {"sales_invoice_items", "pkwiu", "TEXT"},
    {"sales_invoice_items", "cn", "TEXT"},  {"sales_invoice_items", "pkob", "TEXT"},
    {"sales_invoice_items", "gtu", "TEXT"}, {"sales_invoice_items", "discount", "REAL"},
};

// Names alone are enough here, since migration_14 adds all of them to customer_returns as nullable
// TEXT.
constexpr std::string_view kMigration14Columns[] = {
    "refund_bank_account",     "rejection_code",    "rejection_reason",      "commission_claim_ids",
    "commission_claim_status", "return_label_path", "return_label_tracking", "return_label_carrier",
};

// Columns of one table, added in the listed order; the steps are grouped by
// table so each group reads the column list once.
SqlStatus add_column_steps(sqlite3* connection, std::span<const AddColumn> steps) {
  size_t start = 0;
  while (start < steps.size()) {
    // Finds the run [start, end) of steps for one table. kMigration5Columns gives three runs: [0,
    // 1) for offers, [1, 6) for customer_returns and [6, 27) for sales_invoices. A table that came
    // up again later in the list would just be read a second time.
    size_t end = start;
    while (end < steps.size() && steps[end].table == steps[start].table) ++end;
    TRY_STATUS(add_columns(connection, steps[start].table, steps.subspan(start, end - start)));
    start = end;
  }
  return {};
}

// Runs before the migration's transaction, so each added column stays even when the backfill fails
// afterwards. The retry at the next start then finds the column through db_ensure_column and does
// not add it again.
SqlStatus migration_2_before(sqlite3* connection) {
  for (const auto& step : kMigration2Columns) {
    std::string sql = "ALTER TABLE " + std::string(step.table) + " ADD COLUMN " + std::string(step.column) + " " +
                      std::string(step.declaration);
    TRY_STATUS(db_ensure_column(connection, step.table, step.column, sql));
  }
  return {};
}

// The columns must stand before the work of this migration, whose index names origin. Shipments
// stored earlier read as 'LOCAL' through the default and have no source_seen_at.
SqlStatus migration_3_before(sqlite3* connection) {
  for (const auto& step : kMigration3Columns) {
    std::string sql = "ALTER TABLE " + std::string(step.table) + " ADD COLUMN " + std::string(step.column) + " " +
                      std::string(step.declaration);
    TRY_STATUS(db_ensure_column(connection, step.table, step.column, sql));
  }
  return {};
}

// The backfill may run only once per database. A shipment that already has the status 'IN_TRANSIT'
// is in none of its word lists and would fall back to 'CREATED' on a second run; the record
// written in the same transaction prevents that.
SqlStatus migration_2(sqlite3* connection) {
  TRY_STATUS(run_batch(connection, schema::kOrderDeliveryOverrides));
  return db_exec(connection, kStatusBackfill);
}

SqlStatus migration_3(sqlite3* connection) {
  return db_exec(connection,
                 "CREATE INDEX IF NOT EXISTS idx_shipments_source_snapshot ON shipments(owner, order_db_id, "
                 "provider, origin, status)");
}

SqlStatus migration_4(sqlite3* connection) { return run_batch(connection, schema::kCommerceModules); }

SqlStatus migration_5(sqlite3* connection) {
  TRY_STATUS(add_column_steps(connection, kMigration5Columns));
  // A partial unique index: an owner can have one INVOICE per order that is not CANCELLED.
  // Corrections, cancelled invoices and invoices without an order are outside it, so a cancelled
  // invoice can be followed by a new one. Rows that already break the rule make the index, and
  // with it the whole migration, fail.
  return db_exec(connection,
                 "CREATE UNIQUE INDEX IF NOT EXISTS idx_sales_invoice_order_once ON sales_invoices(owner, "
                 "order_db_id) WHERE order_db_id IS NOT NULL AND document_type='INVOICE' AND status!='CANCELLED'");
}

SqlStatus migration_6(sqlite3* connection) { return add_column_steps(connection, kMigration6Columns); }

SqlStatus migration_7(sqlite3* connection) {
  return db_ensure_column(connection, "integrations", "last_offer_event_id",
                          "ALTER TABLE integrations ADD COLUMN last_offer_event_id TEXT");
}

SqlStatus migration_8(sqlite3* connection) { return add_column_steps(connection, kMigration8Columns); }
SqlStatus migration_9(sqlite3* connection) { return run_batch(connection, schema::kOfferImageCache); }
SqlStatus migration_10(sqlite3* connection) { return run_batch(connection, schema::kReturnStockReceipts); }

SqlStatus migration_11(sqlite3* connection) {
  // Added with its default 'VAT', the column would already hold 'VAT' on
  // every existing correction; when this migration adds it, corrections are
  // marked by their document type as well.
  bool adds_invoice_kind = !TRY(db_column_exists(connection, "sales_invoices", "invoice_kind"));
  TRY_STATUS(add_column_steps(connection, kMigration11InvoiceColumns));
  TRY_STATUS(add_column_steps(connection, kMigration11ItemColumns));
  // The parameter is true only when this run added the column. Then a correction holding the
  // default 'VAT' turns into 'KOR'. When the column was there before, a correction marked 'VAT'
  // keeps that value and only NULL or empty kinds are filled.
  TRY(db_execute(connection,
                 "UPDATE sales_invoices SET invoice_kind = CASE WHEN document_type = 'CORRECTION' THEN 'KOR' "
                 "ELSE 'VAT' END WHERE invoice_kind IS NULL OR invoice_kind = '' OR (?1 AND document_type = "
                 "'CORRECTION')",
                 adds_invoice_kind));
  return run_batch(connection, schema::kKsefTables);
}

SqlStatus migration_12(sqlite3* connection) { return run_batch(connection, schema::kRecentLoginEmails); }
// Depends on migration 2, which added and filled external_status. A shipment once stored as
// 'RELEASED_FOR_DELIVERY' was unknown to that backfill and became CREATED, with the word kept in
// external_status; here the word, read as 'RELEASEDFORDELIVERY', moves it to IN_TRANSIT.
SqlStatus migration_13(sqlite3* connection) { return db_exec(connection, kShipmentStatusCorrection); }

SqlStatus migration_14(sqlite3* connection) {
  auto columns = TRY(db_table_columns(connection, "customer_returns"));
  for (std::string_view column : kMigration14Columns)
    TRY_STATUS(db_add_column_if_missing(connection, "customer_returns", columns, column, "TEXT"));
  return {};
}

SqlStatus migration_15(sqlite3* connection) {
  // IF EXISTS lets this pass on a database that never had the table. The provider columns that
  // migration 5 gave sales_invoices are not dropped here.
  return db_exec(connection,
                 "DROP INDEX IF EXISTS idx_invoice_provider_active;"
                 "DROP INDEX IF EXISTS idx_invoice_provider_owner;"
                 "DROP TABLE IF EXISTS invoice_provider_accounts;");
}

SqlStatus migration_16(sqlite3* connection) { return run_batch(connection, schema::kOfferTransfer); }
SqlStatus migration_17(sqlite3* connection) { return run_batch(connection, schema::kAllegroSetAsideForms); }
SqlStatus migration_18(sqlite3* connection) { return run_batch(connection, schema::kPendingShipmentCommands); }
SqlStatus migration_19(sqlite3* connection) { return run_batch(connection, schema::kPickupCommands); }
SqlStatus migration_20(sqlite3* connection) { return run_batch(connection, schema::kCarrierPendingShipments); }
SqlStatus migration_21(sqlite3* connection) { return run_batch(connection, schema::kInpostMerchantShipmentAttempts); }

SqlStatus migration_22(sqlite3* connection) { return run_batch(connection, schema::kErliOrderSyncMarks); }
SqlStatus migration_23(sqlite3* connection) { return run_batch(connection, schema::kOfferListIndex); }
SqlStatus migration_24(sqlite3* connection) { return run_batch(connection, schema::kOfferPublishAttempts); }
SqlStatus migration_25(sqlite3* connection) {
  // With the column present the batch is left out. Success still makes run_migration record
  // version 25, so the question is not asked again at the next start.
  if (TRY(db_column_exists(connection, "offer_publish_attempts", "revision"))) return {};
  return run_batch(connection, schema::kOfferPublishAttemptRevision);
}
SqlStatus migration_26(sqlite3* connection) { return run_batch(connection, schema::kStockPushCommands); }
SqlStatus migration_27(sqlite3* connection) { return run_batch(connection, schema::kOfferListCounts); }

// What `before` does is kept when `work` fails, and it runs again on the retry, so it has to
// accept its own earlier result. `work` runs inside the transaction that run_migration opens and
// commits, and must leave that to it.
struct Migration {
  SqlStatus (*before)(sqlite3*);  // outside the transaction; may be null
  SqlStatus (*work)(sqlite3*);
};

// The entry for a version stands at index version - 1, in step with kNames. A new migration goes
// at the end with its name and a raised kMigrationCount; moving an existing entry would detach it
// from the version numbers stored in databases. An entry left out would be filled with null
// pointers, and `work` is called without a check.
constexpr std::array<Migration, kMigrationCount> kMigrations = {{
    {nullptr, nullptr},  // 1 has its own procedure
    {migration_2_before, migration_2},
    {migration_3_before, migration_3},
    {nullptr, migration_4},
    {nullptr, migration_5},
    {nullptr, migration_6},
    {nullptr, migration_7},
    {nullptr, migration_8},
    {nullptr, migration_9},
    {nullptr, migration_10},
    {nullptr, migration_11},
    {nullptr, migration_12},
    {nullptr, migration_13},
    {nullptr, migration_14},
    {nullptr, migration_15},
    {nullptr, migration_16},
    {nullptr, migration_17},
    {nullptr, migration_18},
    {nullptr, migration_19},
    {nullptr, migration_20},
    {nullptr, migration_21},
    {nullptr, migration_22},
    {nullptr, migration_23},
    {nullptr, migration_24},
    {nullptr, migration_25},
    {nullptr, migration_26},
    {nullptr, migration_27},
}};

// The order table's declaration, ASCII lower case, without white space.
SqlResult<std::string> compact_orders_sql(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(
      connection, "SELECT COALESCE(sql, '') FROM sqlite_master WHERE type = 'table' AND name = 'orders'"));
  // A missing orders table is reported as an error. An empty text instead would look to
  // migration_1 like a table without the wanted constraint and start a rebuild of something that
  // is not there.
  if (!TRY(statement.step()))
    return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "query returned no rows"});
  std::string sql = TRY(row_get_string(statement.row(), 0));
  std::string compact;
  // Lets one plain search find the constraint however it was laid out: 'UNIQUE (owner,
  // marketplace, account_name, external_order_id)' comes out as
  // 'unique(owner,marketplace,account_name,external_order_id)'. Column order and quoted names
  // still make a difference.
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    compact += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return compact;
}

SqlStatus rebuild_orders(sqlite3* connection) {
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(run_batch(connection, schema::kOrdersRebuild));
  TRY_STATUS(record_migration(connection, 1));
  return transaction.commit();
}

SqlStatus migration_1(sqlite3* connection) {
  std::string compact = TRY(compact_orders_sql(connection));
  // A table that already has the four-column key needs no rebuild. Only the record is written, as
  // a single statement that needs no transaction of its own.
  if (compact.find("unique(owner,marketplace,account_name,external_order_id)") != std::string::npos)
    return record_migration(connection, 1);
  // The rebuild drops and renames `orders` under the rows that refer to it
  // by id; the foreign keys are off for it, outside the transaction on both
  // sides, and always switched back on.
  TRY_STATUS(db_exec(connection, "PRAGMA foreign_keys = OFF"));
  SqlStatus rebuilt = rebuild_orders(connection);
  SqlStatus restored = db_exec(connection, "PRAGMA foreign_keys = ON");
  if (!restored) return restored;
  return rebuilt;
}

SqlStatus run_migration(sqlite3* connection, int version) {
  // Reads schema_migrations, which therefore has to exist before the first version is run.
  if (TRY(db_migration_applied(connection, version))) return {};
  if (version == 1) return migration_1(connection);
  const Migration& migration = kMigrations[version - 1];
  if (migration.before) TRY_STATUS(migration.before(connection));
  // From here on, a failure returns before the commit and leaves the version unrecorded, so the
  // next start tries it again. The versions before it are committed already and are not repeated.
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(migration.work(connection));
  TRY_STATUS(record_migration(connection, version));
  return transaction.commit();
}

// Paired by index with kAddColumnStatements: entry 7 asks for pickups.provider, and statement 7
// adds exactly that column. A new pair goes to the same position in both arrays; otherwise the
// loop tests for one column and adds another.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kAddColumnSteps = {{
    {"integrations", "last_event_id"},
    {"orders", "local_status"},
    {"orders", "shipment_ids"},
    {"orders", "carrier"},
    {"orders", "inpost_shipments"},
    {"orders", "owner"},
    {"pickups", "owner"},
    {"pickups", "provider"},
    {"integrations", "owner"},
    {"integrations", "platform"},
    {"integrations", "collect_orders"},
    {"integrations", "display_name"},
    {"integrations", "status"},
    {"integrations", "error_action"},
    {"integrations", "error_message"},
    {"stock_products", "qty"},
    {"stock_products", "location"},
    {"orders", "stock_deducted_at"},
    {"stock_product_offers", "account"},
}};

// The defaults decide how rows older than a column read: pickups as 'allegro_wza', integrations as
// 'allegro' with collect_orders 1, products with quantity 0. The owner columns have no default, so
// older rows start with NULL there.
constexpr std::array<std::string_view, 19> kAddColumnStatements = {
    "ALTER TABLE integrations ADD COLUMN last_event_id TEXT",
    "ALTER TABLE orders ADD COLUMN local_status TEXT",
    "ALTER TABLE orders ADD COLUMN shipment_ids TEXT",
    "ALTER TABLE orders ADD COLUMN carrier TEXT",
    "ALTER TABLE orders ADD COLUMN inpost_shipments TEXT",
    "ALTER TABLE orders ADD COLUMN owner TEXT",
    "ALTER TABLE pickups ADD COLUMN owner TEXT",
    "ALTER TABLE pickups ADD COLUMN provider TEXT DEFAULT 'allegro_wza'",
    "ALTER TABLE integrations ADD COLUMN owner TEXT",
    "ALTER TABLE integrations ADD COLUMN platform TEXT DEFAULT 'allegro'",
    "ALTER TABLE integrations ADD COLUMN collect_orders INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE integrations ADD COLUMN display_name TEXT",
    "ALTER TABLE integrations ADD COLUMN status TEXT",
    "ALTER TABLE integrations ADD COLUMN error_action TEXT",
    "ALTER TABLE integrations ADD COLUMN error_message TEXT",
    "ALTER TABLE stock_products ADD COLUMN qty INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE stock_products ADD COLUMN location TEXT",
    "ALTER TABLE orders ADD COLUMN stock_deducted_at TEXT",
    "ALTER TABLE stock_product_offers ADD COLUMN account TEXT",
};

// The quantity last pushed, added to an older table together with its
// value: the quantities that version knew as sent. Only here: a product
// whose value is NULL later was never pushed (the stock sync takes it, and
// an unlinked product shows no pushed quantity), so it is not filled again
// at a later start.
SqlStatus add_last_pushed_qty(sqlite3* connection) {
  // The missing column is the only sign that the fill is still due. That is why adding and filling
  // share one transaction: stopping between the two would leave NULL in every product, and the
  // next start would return here.
  if (TRY(db_column_exists(connection, "stock_products", "last_pushed_qty"))) return {};
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(db_exec(connection, "ALTER TABLE stock_products ADD COLUMN last_pushed_qty INTEGER"));
  TRY_STATUS(db_exec(connection, "UPDATE stock_products SET last_pushed_qty = qty"));
  return transaction.commit();
}

// Expects the lock to be held and no transaction to be open, since its steps begin and commit
// their own. A failure in the middle keeps what was committed, and the next start goes through the
// same sequence again.
SqlStatus migrate_schema(sqlite3* connection) {
  TRY_STATUS(run_batch(connection, schema::kBaseBatch));
  // The stock tables must stand before the loop, which alters stock_products and
  // stock_product_offers.
  TRY_STATUS(db_create_stock_tables(connection));
  for (size_t step = 0; step < kAddColumnSteps.size(); ++step)
    TRY_STATUS(db_ensure_column(connection, kAddColumnSteps[step].first, kAddColumnSteps[step].second,
                                kAddColumnStatements[step]));
  // Comes after the loop because it copies stock_products.qty, a column that an older table
  // receives only there.
  TRY_STATUS(add_last_pushed_qty(connection));
  TRY_STATUS(run_batch(connection, schema::kShippingBatch));
  // Ascending order is required, since later versions build on earlier ones: 13 reads the
  // external_status that 2 adds. A version already applied costs one lookup.
  for (int version = 1; version <= kMigrationCount; ++version) TRY_STATUS(run_migration(connection, version));
  // These index texts stand outside the numbered migrations and run at every start, so they must
  // accept indexes that already exist.
  TRY_STATUS(db_exec(connection, schema::table::kOutboxAggregateIndex));
  TRY_STATUS(db_exec(connection, schema::table::kStockLookupIndexes));
  TRY_STATUS(db_exec(connection, schema::table::kStockJournalPeriodIndex));
  TRY_STATUS(db_exec(connection, schema::table::kReturnLookupIndexes));
  TRY_STATUS(repair_shipments_from_orders(connection));
  TRY_STATUS(repair_pickup_shipments(connection));
  // Second call, for the claims the first one may have put off. An orders table with
  // stock_deducted_at but no owner makes the first call skip them; the loop then adds owner, and
  // this call creates the claims.
  TRY_STATUS(db_create_stock_tables(connection));
  repair_purge_orphans(connection);
  return {};
}

}  // namespace

std::string_view db_migration_name(int version) {
  // A version outside the range, such as 0 or kMigrationCount + 1, gives an empty view instead of
  // reading past the array.
  return version >= 1 && version <= kMigrationCount ? kNames[version - 1] : std::string_view();
}

SqlResult<bool> db_table_exists(sqlite3* connection, std::string_view table) {
  // EXISTS yields a row with 0 or 1 in either case, so a missing table comes back as false and not
  // as a query without rows. Views do not count, because of the type test.
  return TRY(db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                          table)) == 1;
}

SqlResult<std::set<std::string>> db_table_columns(sqlite3* connection, std::string_view table) {
  auto statement = TRY(Statement::prepare(connection, "PRAGMA table_info(" + std::string(table) + ")"));
  std::set<std::string> columns;
  while (TRY(statement.step())) columns.insert(TRY(row_get_string(statement.row(), 1)));
  return columns;
}

// Also false when the table itself is missing; a caller that goes on to alter it gets the error
// from that statement. The comparison is case-sensitive, although SQLite's own column names are
// not.
SqlResult<bool> db_column_exists(sqlite3* connection, std::string_view table, std::string_view column) {
  auto columns = TRY(db_table_columns(connection, table));
  return columns.contains(std::string(column));
}

// `columns` must have been read from this same table and is kept up to date for the caller's next
// step, which saves reading the table again for each column.
SqlStatus db_add_column_if_missing(sqlite3* connection, std::string_view table, std::set<std::string>& columns,
                                   std::string_view column, std::string_view declaration) {
  if (columns.contains(std::string(column))) return {};
  TRY_STATUS(db_exec(connection, "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                                     std::string(declaration)));
  // Reached only after the ALTER succeeded, so the set does not claim a column that could not be
  // added.
  columns.insert(std::string(column));
  return {};
}

// Nothing checks that `alter_sql` adds the column that was asked for. If the two differ, the test
// stays false at the next start and the statement runs again, failing on a duplicate name.
SqlStatus db_ensure_column(sqlite3* connection, std::string_view table, std::string_view column,
                           std::string_view alter_sql) {
  if (TRY(db_column_exists(connection, table, column))) return {};
  return db_exec(connection, alter_sql);
}

SqlResult<bool> db_migration_applied(sqlite3* connection, int version) {
  return TRY(db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version = ?1)", version)) ==
         1;
}

namespace {

// The order claims of the stock deduction, made in one transaction with the
// claims of the orders an earlier version already stamped, so that none of
// those is taken off stock again after a purge. Orders without stamps give
// none; stamped orders that still lack a column the claim reads wait for the
// second stock step of the start, after the add-column steps.
SqlStatus create_stock_order_claims(sqlite3* connection) {
  if (TRY(db_table_exists(connection, "stock_order_claims"))) return {};
  auto columns = TRY(db_table_columns(connection, "orders"));
  const bool stamped = columns.contains("stock_deducted_at");
  // The claim query reads these three columns. Leaving without creating the table keeps the work
  // open for the next call; an empty table made now would end that call at its first test, and the
  // stamped orders would get no claims.
  for (const char* column : {"owner", "marketplace", "external_order_id"})
    if (stamped && !columns.contains(column)) return {};
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(db_exec(connection, schema::table::kStockOrderClaims));
  // The unique key of orders includes the account name, so the same owner, marketplace and
  // external id can occur twice; OR IGNORE skips a repeat that the claims table refuses. A NULL
  // marketplace is stored as '', while an order without owner or external id gets no claim.
  if (stamped)
    TRY(db_execute(connection,
                   "INSERT OR IGNORE INTO stock_order_claims (owner, marketplace, external_order_id, claimed_at) "
                   "SELECT owner, COALESCE(marketplace, ''), external_order_id, stock_deducted_at FROM orders "
                   "WHERE stock_deducted_at IS NOT NULL AND owner IS NOT NULL AND external_order_id IS NOT NULL"));
  return transaction.commit();
}

}  // namespace

SqlStatus db_create_stock_tables(sqlite3* connection) {
  static constexpr AddColumn kLocationColumns[] = {
      {"stock_locations", "parent_id", "INTEGER"},
      {"stock_locations", "color", "TEXT NOT NULL DEFAULT '#6c5fc7'"},
      {"stock_locations", "capacity", "INTEGER NOT NULL DEFAULT 0"},
      {"stock_locations", "pickable", "INTEGER NOT NULL DEFAULT 1"},
      {"stock_locations", "priority", "INTEGER NOT NULL DEFAULT 100"},
      {"stock_locations", "pos_x", "REAL NOT NULL DEFAULT 0"},
      {"stock_locations", "pos_y", "REAL NOT NULL DEFAULT 0"},
      {"stock_locations", "width", "REAL NOT NULL DEFAULT 30"},
      {"stock_locations", "height", "REAL NOT NULL DEFAULT 24"},
      {"stock_locations", "shape", "TEXT NOT NULL DEFAULT 'rect'"},
      {"stock_locations", "rotation", "REAL NOT NULL DEFAULT 0"},
      {"stock_locations", "meta", "TEXT"},
  };
  static constexpr AddColumn kOfferColumns[] = {
      {"stock_product_offers", "channel_qty", "INTEGER"},
      {"stock_product_offers", "channel_synced_at", "TEXT"},
  };
  // The order is tables, columns, then indexes, so that an index can name a column that an older
  // stock_locations table receives only here.
  TRY_STATUS(run_batch(connection, schema::kStockBatch));
  auto columns = TRY(db_table_columns(connection, "stock_locations"));
  for (const auto& step : kLocationColumns)
    TRY_STATUS(db_add_column_if_missing(connection, step.table, columns, step.column, step.declaration));
  // Carries an older sort_order into priority while that is still at its default: sort_order 30
  // gives priority 30, a priority of 50 stays, and sort_order 0 leaves 100. Since this runs at
  // every call, a priority of 100 is read as not set.
  if (columns.contains("sort_order"))
    TRY_STATUS(db_exec(connection,
                       "UPDATE stock_locations SET priority = sort_order WHERE sort_order > 0 AND priority = 100"));
  TRY_STATUS(run_batch(connection, schema::kStockLocationIndexes));
  TRY_STATUS(add_columns(connection, "stock_product_offers", kOfferColumns));
  TRY_STATUS(create_stock_order_claims(connection));
  return repair_stock_placements(connection);
}

SqlStatus db_migrate_legacy_accounts(Database& database) {
  auto locked = db_lock_connection_or_fault(database, kMigrationLockFault);
  sqlite3* connection = locked.connection;
  // The normal case once the move is complete, because both ways below end with the old table
  // renamed or, when empty, dropped.
  if (!TRY(db_table_exists(connection, "allegro_accounts"))) return {};
  // With both tables present the rows are copied one by one. The rename below is possible only
  // while integrations does not exist; it takes the table over whole, including columns the copy
  // does not name, and then only the id column needs its new name.
  if (TRY(db_table_exists(connection, "integrations"))) return copy_legacy_accounts(connection);
  TRY_STATUS(db_exec(connection, "ALTER TABLE allegro_accounts RENAME TO integrations"));
  return rename_legacy_id_column(connection);
}

SqlStatus db_create_core_tables(Database& database) {
  auto locked = db_lock_connection_or_fault(database, kMigrationLockFault);
  return run_batch(locked.connection, schema::kCoreBatch);
}

// Holds the lock for the entire upgrade, so that no other user of the Database lock works on a
// half-changed schema.
SqlStatus db_migrate_schema(Database& database) {
  auto locked = db_lock_connection_or_fault(database, kMigrationLockFault);
  return migrate_schema(locked.connection);
}

}  // namespace kx
