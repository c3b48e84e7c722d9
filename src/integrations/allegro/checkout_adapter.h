// integrations/allegro/checkout_adapter.h
//
// The one road of Allegro orders into the register: a checkout form mapped
// into the canonical order (texts copied unchanged; statuses by exact,
// case-sensitive tables) and stored with order_repository_upsert under the
// database lock, together with the order's parcels when the caller has
// them. Talks to no remote service and never waits on the network.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "integrations/allegro/records_checkout.h"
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
orders::CanonicalOrder map_checkout_form(const OrderForm& form, const OrderLineImageMap& images,
                                         std::string_view login, std::string_view owner,
                                         std::string_view offer_page_base);

// Maps, validates and stores one form. `shipments`: none leaves the stored
// parcels alone; a list (empty included) is the complete set of the
// "allegro_order_tracking" parcels of the order. The failure is a text: an
// AppError's display text, or "database lock: ..." for a broken lock.
[[nodiscard]] std::expected<void, std::string> allegro_save_checkout_form(
    Database& database, const OrderForm& form, const OrderLineImageMap& images, std::string_view login,
    std::string_view owner, std::optional<std::vector<orders::ImportedShipment>> shipments,
    std::string_view offer_page_base, Clock& clock);

}  // namespace kx::allegro
