// integrations/allegro/offer_media.h
//
// Pictures for Allegro offers: the bytes go whole to Allegro's image store
// on the upload host (POST {upload}/sale/images, the picture's own
// Content-Type, the token and the client identification; retried like
// every offer-side request), which answers with the picture's "location".
// The picture belongs to no offer until a document naming that address is
// published. Nothing is written locally.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::allegro {

struct AllegroOfferServices;

// The image's URL. The owner's offer is read under
// "allegro.offer.image.load" and must have an account
// ("allegro.offer.image.account", MarketplaceValidation); a content type
// that cannot stand in a header is "allegro.offer.image.content_type"
// (MarketplaceValidation); then "allegro.offer.image.{send,body,response}"
// and, for a 2xx reply without a text "location",
// "allegro.offer.image.location" (MarketplaceUnavailable).
[[nodiscard]] Result<std::string> allegro_offer_upload_image(Database& database, const AllegroOfferServices& services,
                                                             std::int64_t id, std::span<const std::uint8_t> bytes,
                                                             std::string_view content_type);

}  // namespace kx::allegro
