// integrations/allegro/checkout_adapter.h
//
// The one road of Allegro orders into the register: a checkout form mapped
// into the canonical order (texts copied unchanged; statuses by exact,
// case-sensitive tables) and stored with order_repository_upsert under the
// database lock, together with the order's parcels when the caller has
// them. Talks to no remote service and never waits on the network.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "integrations/allegro/records_checkout.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::allegro {

// Offer id -> its image address (none: looked up, no image).
using OrderLineImageMap = std::map<std::string, std::optional<std::string>>;

inline constexpr std::string_view kAllegroPlatform = "allegro";
inline constexpr std::string_view kAllegroTrackingProvider = "allegro_order_tracking";

// The canonical order of one form, not yet validated. `offer_page_base` is
// the public offer page address ("/oferta/{id}" is appended).
orders::CanonicalOrder map_checkout_form(const OrderForm& form, const OrderLineImageMap& images, std::string_view login,
                                         std::string_view owner, std::string_view offer_page_base);

// The failure text of a broken database lock.
inline constexpr std::string_view kPoisonedLockText = "database lock: poisoned lock: another task failed inside";

// Maps and validates one form into the order to store, with its parcels.
// `shipments`: as for allegro_save_checkout_form. The failure's text is the
// AppError's display text.
[[nodiscard]] StepResult<orders::CanonicalOrder> allegro_canonical_order(
    const OrderForm& form, const OrderLineImageMap& images, std::string_view login, std::string_view owner,
    std::optional<std::vector<orders::ImportedShipment>> shipments, std::string_view offer_page_base);

// Maps, validates and stores one form. `shipments`: none leaves the stored
// parcels alone; a list (empty included) is the complete set of the
// "allegro_order_tracking" parcels of the order. The failure's text is an
// AppError's display text, or "database lock: ..." for a broken lock.
[[nodiscard]] StepStatus allegro_save_checkout_form(Database& database, const OrderForm& form,
                                                    const OrderLineImageMap& images, std::string_view login,
                                                    std::string_view owner,
                                                    std::optional<std::vector<orders::ImportedShipment>> shipments,
                                                    std::string_view offer_page_base, Clock& clock);

// Stores one order of allegro_canonical_order under the database lock; the
// failure's text is the register's AppError's display text, or
// "database lock: ..." for a broken lock.
[[nodiscard]] StepStatus allegro_store_order(Database& database, orders::CanonicalOrder order, Clock& clock);

// What allegro_save_orders stored: the first `saved` orders of the run;
// `failure` is the text of the order after them (or of a commit that kept
// none), when one failed.
struct AllegroBatchSaved {
  std::size_t saved = 0;
  std::optional<std::string> failure;
};

// Stores a run of orders (allegro_canonical_order's) under one commit
// (orders::order_repository_upsert_batch), taking the database lock for
// that time only.
[[nodiscard]] AllegroBatchSaved allegro_save_orders(Database& database, std::vector<orders::CanonicalOrder> orders,
                                                    Clock& clock);

}  // namespace kx::allegro
