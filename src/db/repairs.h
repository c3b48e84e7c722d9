// db/repairs.h
//
// One-off data repairs of the start-up migration. Each moves data that
// earlier versions kept in JSON text columns (or left behind) into the
// current tables once per database and marks itself done with a flag in
// app_settings holding the RFC 3339 time it finished:
//
//   repair                        flag                    transaction  failure
//   repair_shipments_from_orders  "shipments_migrated_v1" one          returned (stops start-up)
//   repair_pickup_shipments       "pickups_migrated_v1"   one          returned
//   repair_stock_placements       "stock_placements_v1"   none         returned
//   repair_purge_orphans          "orphans_purged_v1"     none         "[MIGRACJA]" lines in the log only
//
// Inserts are INSERT OR IGNORE, so a run that failed before its flag leaves
// nothing duplicated when it runs again. Legacy columns are left as they are.
// All four run on a connection the caller holds.
#pragma once

#include <sqlite3.h>

#include "db/sqlite_error.h"

namespace kx {

[[nodiscard]] SqlStatus repair_shipments_from_orders(sqlite3* connection);
[[nodiscard]] SqlStatus repair_pickup_shipments(sqlite3* connection);
// Copies each live product's main place into stock_product_locations. On a
// stock_products table that lacks one of the columns it reads (an old table
// before its add-column steps), it leaves the copy to a later run.
[[nodiscard]] SqlStatus repair_stock_placements(sqlite3* connection);
// Deletes detail rows that no order refers to, then VACUUM; never fails.
void repair_purge_orphans(sqlite3* connection);

}  // namespace kx
