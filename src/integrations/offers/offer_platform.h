// integrations/offers/offer_platform.h
//
// The platform an offer (or a return case) belongs to, read once from its
// text, the form the wire and the register hold: exactly "allegro", "erli",
// "inpost_merchant" or "manual" (no trimming, no case folding). Any other
// text is no platform: the command that meets it answers
// commerce_adapter_missing_error for its operation, naming the text.
//
// Header only: the platform clients (integrations/allegro, ...) read it too,
// below the offer operations that build on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::commerce {

enum class OfferPlatform : std::uint8_t { Allegro, Erli, InpostMerchant, Manual };

inline constexpr std::array<OfferPlatform, 4> kOfferPlatforms = {OfferPlatform::Allegro, OfferPlatform::Erli,
                                                                 OfferPlatform::InpostMerchant, OfferPlatform::Manual};

// The platform's text ("inpost_merchant" for InpostMerchant).
constexpr std::string_view offer_platform_text(OfferPlatform platform) {
  switch (platform) {
    case OfferPlatform::Allegro: return "allegro";
    case OfferPlatform::Erli: return "erli";
    case OfferPlatform::InpostMerchant: return "inpost_merchant";
    case OfferPlatform::Manual: return "manual";
  }
  return "";
}

// The platform of a text, exact; none for any other text.
constexpr std::optional<OfferPlatform> offer_platform_parse(std::string_view text) {
  for (const OfferPlatform platform : kOfferPlatforms)
    if (offer_platform_text(platform) == text) return platform;
  return std::nullopt;
}

}  // namespace kx::commerce
