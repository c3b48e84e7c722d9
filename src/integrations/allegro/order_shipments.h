// integrations/allegro/order_shipments.h
//
// The parcels Allegro records on a checkout form (carrier and waybill),
// imported into the register as "allegro_order_tracking" shipments with
// their tracking state, and the per-account backfill pass that reads again
// every form sent wholly or partly since the end of the last complete pass
// (first time: 14 days back) and stores it with its parcels.
//
// Backfill marker, app_settings key
// "allegro_order_shipments_backfill_v1::{owner}::{login}": the end of the
// last complete window ("...T10:00:00.000Z"). It moves forward only after a
// pass in which every form's parcels were read; the next window starts 30
// minutes before it. A pass that met a parcel failure is read again next
// time from the same start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "integrations/allegro/records_checkout.h"
#include "support/step_error.h"

namespace kx::allegro {

struct AllegroSyncContext;
struct SyncCounts;

inline constexpr std::int64_t kBackfillOverlapSeconds = 1800;

// The marker's key for (owner, login).
std::string allegro_backfill_marker_key(std::string_view owner, std::string_view login);

// None when the form is not one whose parcels are read (nothing is sent);
// else its parcels with a waybill (a 404 is the empty list).
[[nodiscard]] StepResult<std::optional<std::vector<orders::ImportedShipment>>> allegro_fetch_order_shipments(
    const AllegroSyncContext& context, const OrderForm& form);

// The same with a failure logged and turned into "no list".
std::optional<std::vector<orders::ImportedShipment>> allegro_fetch_order_shipments_or_skip(
    const AllegroSyncContext& context, const OrderForm& form);

// One backfill pass of the account; (fetched, saved) whether complete or not.
[[nodiscard]] StepResult<SyncCounts> allegro_shipments_backfill(const AllegroSyncContext& context);

}  // namespace kx::allegro
