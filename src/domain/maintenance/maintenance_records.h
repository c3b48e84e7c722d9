// domain/maintenance/maintenance_records.h
//
// The shapes of the maintenance replies and of the retention-settings
// argument, declared once (support/json/record.h): the replies are written
// from these declarations (support/json/record_writer.h) with the keys in the
// order given here, and set_retention_settings reads its argument by the
// same declaration. Only the command file includes this header.
//
//   storage stats      {"dbBytes","walBytes","labelsBytes","labelsFiles","orders","orderItems",
//                       "shipments","offers","returns","invoices","stockProducts","oldestOrder",
//                       "tables":[{"name","bytes"}]}
//   retention settings {"enabled","months"}; read also from [enabled, months]
//   purge result       {"orders","labelsDeleted","freedBytes","keptToShip"}
#pragma once

#include <type_traits>

#include "domain/maintenance/retention.h"
#include "domain/maintenance/storage_stats.h"
#include "support/json/record.h"

namespace kx {

constexpr auto json_record(std::type_identity<TableSize>) {
  using namespace kx::json;
  return record<TableSize>("TableSize", field("name", &TableSize::name), field("bytes", &TableSize::bytes));
}

constexpr auto json_record(std::type_identity<StorageStats>) {
  using namespace kx::json;
  using S = StorageStats;
  return record<S>("StorageStats", field("dbBytes", &S::db_bytes), field("walBytes", &S::wal_bytes),
                   field("labelsBytes", &S::labels_bytes), field("labelsFiles", &S::labels_files),
                   field("orders", &S::orders), field("orderItems", &S::order_items), field("shipments", &S::shipments),
                   field("offers", &S::offers), field("returns", &S::returns), field("invoices", &S::invoices),
                   field("stockProducts", &S::stock_products), field("oldestOrder", &S::oldest_order),
                   field("tables", &S::tables));
}

// Both fields required; undeclared keys are skipped.
constexpr auto json_record(std::type_identity<RetentionSettingsDto>) {
  using namespace kx::json;
  using R = RetentionSettingsDto;
  return record<R>("RetentionSettingsDto", field("enabled", &R::enabled), field("months", &R::months));
}

constexpr auto json_record(std::type_identity<PurgeResult>) {
  using namespace kx::json;
  using P = PurgeResult;
  return record<P>("PurgeResult", field("orders", &P::orders), field("labelsDeleted", &P::labels_deleted),
                   field("freedBytes", &P::freed_bytes), field("keptToShip", &P::kept_to_ship));
}

}  // namespace kx
