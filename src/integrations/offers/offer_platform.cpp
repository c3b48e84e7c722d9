// integrations/offers/offer_platform.cpp
#include "integrations/offers/offer_platform.h"

namespace kx::commerce {

// Converts between platforms and their fixed texts; parsing compares with the texts returned here,
// so both directions share one spelling.
std::string_view offer_platform_text(OfferPlatform platform) {
  switch (platform) {
    case OfferPlatform::Allegro: return "allegro";
    case OfferPlatform::Erli: return "erli";
    case OfferPlatform::InpostMerchant: return "inpost_merchant";
    case OfferPlatform::Manual: return "manual";
  }
  return "";
}

// Only platforms listed in kOfferPlatforms are found, so a new one needs its entry there besides
// its text.
std::optional<OfferPlatform> offer_platform_parse(std::string_view text) {
  for (const OfferPlatform platform : kOfferPlatforms)
    if (offer_platform_text(platform) == text) return platform;
  return std::nullopt;
}

}  // namespace kx::commerce
