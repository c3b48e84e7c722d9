// db/schema.cpp
//
// Which statements each batch runs, in which order. The order belongs to the
// stored format: a table is created before the indexes and tables that refer
// to it, and the objects of a new file are listed in sqlite_master in the
// order they were made.
#include "db/schema.h"

#include "db/schema_tables.h"

namespace kx::schema {
namespace {

using namespace table;

// The statements of a batch, as the array a Batch views.
template <const std::string_view*... Statements>
constexpr const std::string_view* kList[] = {Statements...};

}  // namespace

const Batch kCoreBatch{kList<&kIntegrations, &kOrderDetails, &kOrders, &kOrderItems, &table::kOrderDeliveryOverrides>};
const Batch kBaseBatch{kList<&kSchemaMigrations, &kAppSettings, &kPickups, &kPrintJobs, &kOrderItemIndexes>};
const Batch kShippingBatch{kList<&kAppSettings, &kPickups, &kShipments, &table::kOrderDeliveryOverrides>};
const Batch kStockBatch{kList<&kStock>};
const Batch kStockLocationIndexes{kList<&table::kStockLocationIndexes>};
const Batch kOrderDeliveryOverrides{kList<&table::kOrderDeliveryOverrides>};
const Batch kOrdersRebuild{kList<&table::kOrdersRebuild>};
const Batch kCommerceModules{kList<&kOffers, &kSalesInvoices, &kCustomerReturns, &kCommerceEvents>};
const Batch kOfferImageCache{kList<&table::kOfferImageCache>};
const Batch kReturnStockReceipts{kList<&table::kReturnStockReceipts>};
const Batch kRecentLoginEmails{kList<&table::kRecentLoginEmails>};
const Batch kOfferTransfer{kList<&table::kOfferTransfer>};
const Batch kOfferListIndex{kList<&table::kOfferListIndex>};
const Batch kAllegroSetAsideForms{kList<&table::kAllegroSetAsideForms>};
const Batch kErliOrderSyncMarks{kList<&table::kErliOrderSyncMarks>};
const Batch kPendingShipmentCommands{kList<&table::kPendingShipmentCommands>};
const Batch kCarrierPendingShipments{kList<&table::kCarrierPendingShipments>};
const Batch kInpostMerchantShipmentAttempts{kList<&table::kInpostMerchantShipmentAttempts>};
const Batch kOfferPublishAttempts{kList<&table::kOfferPublishAttempts>};
const Batch kOfferPublishAttemptRevision{kList<&table::kOfferPublishAttemptRevision>};
const Batch kKsefTables{kList<&table::kKsefTables>};
const Batch kPickupCommands{kList<&table::kPickupCommands>};
const Batch kStockPushCommands{kList<&table::kStockPushCommands>};
const Batch kOfferListCounts{kList<&table::kOfferListCounts>};

}  // namespace kx::schema
