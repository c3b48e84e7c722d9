// integrations/allegro/order_images.h
//
// Pictures for the lines of an Allegro order. A checkout form carries none,
// so before a form is stored each distinct offer of its lines is resolved:
// first from the seller's local offers, then from the register's image cache
// (a fresh entry, picture or none, is trusted for 86,400 s), and only then
// from Allegro's offer document. Every answer from Allegro, a failure
// included, is cached as what it gave. Nothing here fails its caller; the
// database lock is never held across a request.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/records_checkout.h"

namespace kx::allegro {

struct AllegroSyncContext;

// Offer id -> picture for the offers of the form's lines that have one.
OrderLineImageMap allegro_resolve_order_line_images(const AllegroSyncContext& context, const OrderForm& form);

// The picture an "images" member names: a JSON array whose first text
// element, or first object with a text "url", is taken; or a JSON text that
// holds an array of texts (its first). None for anything else.
std::optional<std::string> json_first_image_url(const nlohmann::json* images);

}  // namespace kx::allegro
