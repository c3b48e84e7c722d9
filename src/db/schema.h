// db/schema.h
//
// The stored format as SQL: the schema batches run by the start-up migration
// (db/migrate.h). Every CREATE here carries IF NOT EXISTS, so a batch run on a
// database that already has its objects changes nothing; the one statement
// without it is migration 1's rebuild of `orders` (kOrdersRebuild).
//
// Tables whose columns were widened by later versions are created here in
// their first shape and completed by the add-column steps of the migration;
// a column added that way is appended at the end of its table.
#pragma once

#include <string_view>

namespace kx::schema {

// integrations, buyers, delivery, invoices, pickup_details, payment_details,
// orders, order_items, order_platform_params, order_delivery_overrides.
extern const std::string_view kCoreBatch;
// schema_migrations, app_settings, pickups, print_jobs and the order_items indexes.
extern const std::string_view kBaseBatch;
// app_settings and pickups again, shipments with its indexes, pickup_shipments,
// order_delivery_overrides again.
extern const std::string_view kShippingBatch;
// stock_products, stock_product_offers, stock_product_locations,
// stock_history, stock_locations, with their indexes (not those of
// stock_locations, which follow its add-column steps).
extern const std::string_view kStockBatch;
extern const std::string_view kStockLocationIndexes;
extern const std::string_view kOrderDeliveryOverrides;

// Migration 1: the orders layout under the name orders_v2, the copy, the swap.
extern const std::string_view kOrdersRebuild;

// Migration 4: offers, sales invoices, returns, audit trail and outbox.
extern const std::string_view kCommerceModules;
// Migration 9, 10, 12, 16.
extern const std::string_view kOfferImageCache;
extern const std::string_view kReturnStockReceipts;
extern const std::string_view kRecentLoginEmails;
extern const std::string_view kOfferTransfer;
// Migration 11's new tables (after its add-column steps and backfill).
extern const std::string_view kKsefTables;

}  // namespace kx::schema
