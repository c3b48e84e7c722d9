// db/schema_tables.h
//
// The stored format's statements, one constant per table (with its indexes)
// or group of tables created together, each defined in the file of its
// subsystem: schema_core.cpp, schema_orders.cpp, schema_shipments.cpp,
// schema_stock.cpp, schema_offers.cpp, schema_invoices.cpp and
// schema_returns.cpp. The migration never runs these directly: it runs the
// batches of db/schema.h, which list them in the order the file depends on.
// A new subsystem adds its file and its constants here, and a batch or a
// migration step that runs them.
#pragma once

#include <string_view>

namespace kx::schema::table {

// schema_core.cpp
extern const std::string_view kSchemaMigrations;
extern const std::string_view kAppSettings;
extern const std::string_view kIntegrations;
extern const std::string_view kPrintJobs;
extern const std::string_view kRecentLoginEmails;
extern const std::string_view kCommerceEvents;
extern const std::string_view kAllegroSetAsideForms;
extern const std::string_view kErliOrderSyncMarks;
extern const std::string_view kOutboxAggregateIndex;

// schema_orders.cpp
extern const std::string_view kOrderDetails;
extern const std::string_view kOrders;
extern const std::string_view kOrderItems;
extern const std::string_view kOrderDeliveryOverrides;
extern const std::string_view kOrderItemIndexes;
extern const std::string_view kOrdersRebuild;

// schema_shipments.cpp
extern const std::string_view kPickups;
extern const std::string_view kShipments;
extern const std::string_view kPendingShipmentCommands;
extern const std::string_view kPickupCommands;
extern const std::string_view kCarrierPendingShipments;
extern const std::string_view kInpostMerchantShipmentAttempts;

// schema_stock.cpp
extern const std::string_view kStock;
extern const std::string_view kStockLocationIndexes;
extern const std::string_view kStockLookupIndexes;
extern const std::string_view kStockJournalPeriodIndex;
extern const std::string_view kStockOrderClaims;
extern const std::string_view kStockPushCommands;

// schema_offers.cpp
extern const std::string_view kOffers;
extern const std::string_view kOfferImageCache;
extern const std::string_view kOfferTransfer;
extern const std::string_view kOfferListIndex;
extern const std::string_view kOfferListCounts;
extern const std::string_view kOfferPublishAttempts;
extern const std::string_view kOfferPublishAttemptRevision;

// schema_invoices.cpp
extern const std::string_view kSalesInvoices;
extern const std::string_view kKsefTables;

// schema_returns.cpp
extern const std::string_view kCustomerReturns;
extern const std::string_view kReturnStockReceipts;
extern const std::string_view kReturnLookupIndexes;

}  // namespace kx::schema::table
