// db/schema.h
//
// The stored format as the batches run by the start-up migration
// (db/migrate.h). A batch is a list of statements of db/schema_tables.h, run
// one after another in its order; the tables themselves are written in the
// file of their subsystem (db/schema_<subsystem>.cpp). Every CREATE carries
// IF NOT EXISTS, so a batch run on a database that already has its objects
// changes nothing; the one statement without it is migration 1's rebuild of
// `orders` (kOrdersRebuild).
//
// Tables whose columns were widened by later versions are created here in
// their first shape and completed by the add-column steps of the migration;
// a column added that way is appended at the end of its table.
#pragma once

#include <span>
#include <string_view>

namespace kx::schema {

// The statements of one batch, in the order they run.
using Batch = std::span<const std::string_view* const>;

// integrations, buyers, delivery, invoices, pickup_details, payment_details,
// orders, order_items, order_platform_params, order_delivery_overrides.
extern const Batch kCoreBatch;
// schema_migrations, app_settings, pickups, print_jobs and the order_items indexes.
extern const Batch kBaseBatch;
// app_settings and pickups again, shipments with its indexes, pickup_shipments,
// order_delivery_overrides again.
extern const Batch kShippingBatch;
// stock_products, stock_product_offers, stock_product_locations,
// stock_history, stock_locations, with their indexes (not those of
// stock_locations, which follow its add-column steps).
extern const Batch kStockBatch;
extern const Batch kStockLocationIndexes;
// Migration 2.
extern const Batch kOrderDeliveryOverrides;

// Migration 1: the orders layout under the name orders_v2, the copy, the swap.
extern const Batch kOrdersRebuild;

// Migration 4: offers, sales invoices, returns, audit trail and outbox.
extern const Batch kCommerceModules;
// Migration 9, 10, 12, 16, 17, 18.
extern const Batch kOfferImageCache;
extern const Batch kReturnStockReceipts;
extern const Batch kRecentLoginEmails;
extern const Batch kOfferTransfer;
extern const Batch kAllegroSetAsideForms;
// Migration 22: how far back every Erli order of an account is stored.
extern const Batch kErliOrderSyncMarks;
extern const Batch kPendingShipmentCommands;
extern const Batch kCarrierPendingShipments;
extern const Batch kInpostMerchantShipmentAttempts;
// Migration 23: the covering index of the offer list.
extern const Batch kOfferListIndex;
// Migration 24: the offer creates not yet bound to their marketplace id.
extern const Batch kOfferPublishAttempts;
extern const Batch kOfferPublishAttemptRevision;
// Migration 11's new tables (after its add-column steps and backfill).
extern const Batch kKsefTables;
// Migration 17: the courier bookings not yet settled.
extern const Batch kPickupCommands;
// Migration 26: the Allegro quantity commands of the stock push not yet answered.
extern const Batch kStockPushCommands;
// Migration 27: the offer list's figures kept as offers are written.
extern const Batch kOfferListCounts;

}  // namespace kx::schema
