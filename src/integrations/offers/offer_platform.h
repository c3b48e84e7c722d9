// integrations/offers/offer_platform.h
//
// The platform an offer (or a return case) belongs to, read once from its
// text, the form the wire and the register hold: exactly "allegro", "erli",
// "inpost_merchant" or "manual" (no trimming, no case folding). Any other
// text is no platform: the command that meets it answers
// commerce_adapter_missing_error for its operation, naming the text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::commerce {

enum class OfferPlatform : std::uint8_t { Allegro, Erli, InpostMerchant, Manual };

inline constexpr std::array<OfferPlatform, 4> kOfferPlatforms = {OfferPlatform::Allegro, OfferPlatform::Erli,
                                                                 OfferPlatform::InpostMerchant, OfferPlatform::Manual};

// The platform of a text, exact; none for any other text.
std::optional<OfferPlatform> offer_platform_parse(std::string_view text);

// The platform's text ("inpost_merchant" for InpostMerchant).
std::string_view offer_platform_text(OfferPlatform platform);

}  // namespace kx::commerce
