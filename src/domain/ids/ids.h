// domain/ids/ids.h
//
// Platform, carrier and provider identifiers: texts of the program itself
// that passed the identifier rule (ASCII letters, digits, "-", "." and "_").
// They are built only from fixed texts, so a text that breaks the rule is a
// programming error: the constructor logs an AppError (kind InvalidOrderData,
// "domain.{platform,carrier,provider}.invalid_id", "invalid identifier: {text}")
// and then raises the fatal internal error "invalid static domain identifier: "
// followed by the error's debugging form. That error is an exception
// (InvalidStaticIdentifier) that unwinds to the command or task guard, which
// hands it to the fatal-error hook; outside any guard it reaches
// std::terminate, whose bridge hands it to the same hook. Text arriving from
// outside is never passed here.
//
// Identifiers view their text: it must have static storage (a literal).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {

class InvalidStaticIdentifier : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace ids_detail {
constexpr bool follows_identifier_rule(std::string_view text) {
  for (char c : text) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}
// Throws InvalidStaticIdentifier after logging the AppError.
[[noreturn]] void raise_invalid_identifier(std::string_view event, std::string_view text);
}  // namespace ids_detail

// One identifier type per Tag; the tags below give the three kinds.
template <class Tag>
class StaticId {
 public:
  // Checked while compiling: for the constants of the program.
  static consteval StaticId known(std::string_view text) {
    if (!ids_detail::follows_identifier_rule(text)) throw "invalid static domain identifier";
    return StaticId(text);
  }
  // Checked at run time (see the header comment for the failure).
  static StaticId from_static(std::string_view text) {
    if (!ids_detail::follows_identifier_rule(text)) ids_detail::raise_invalid_identifier(Tag::kInvalidEvent, text);
    return StaticId(text);
  }

  constexpr std::string_view as_str() const { return text_; }
  std::string to_string() const { return std::string(text_); }
  constexpr bool operator==(const StaticId& other) const { return text_ == other.text_; }
  constexpr bool operator==(std::string_view other) const { return text_ == other; }

 private:
  constexpr explicit StaticId(std::string_view text) : text_(text) {}
  std::string_view text_;
};

struct PlatformTag {
  static constexpr std::string_view kInvalidEvent = "domain.platform.invalid_id";
};
struct CarrierTag {
  static constexpr std::string_view kInvalidEvent = "domain.carrier.invalid_id";
};
struct ProviderTag {
  static constexpr std::string_view kInvalidEvent = "domain.provider.invalid_id";
};

using PlatformId = StaticId<PlatformTag>;
using CarrierId = StaticId<CarrierTag>;
using ProviderId = StaticId<ProviderTag>;

inline PlatformId platform_id_from_static(std::string_view text) { return PlatformId::from_static(text); }
inline CarrierId carrier_id_from_static(std::string_view text) { return CarrierId::from_static(text); }
inline ProviderId provider_id_from_static(std::string_view text) { return ProviderId::from_static(text); }

// Platforms.
inline constexpr PlatformId kPlatformAllegro = PlatformId::known("allegro");
inline constexpr PlatformId kPlatformErli = PlatformId::known("erli");
inline constexpr PlatformId kPlatformInpostMerchant = PlatformId::known("inpost_merchant");
inline constexpr PlatformId kPlatformManual = PlatformId::known("manual");

// Providers (the services that make or track shipments).
inline constexpr ProviderId kProviderAllegroWza = ProviderId::known("allegro_wza");
inline constexpr ProviderId kProviderAllegroOrderTracking = ProviderId::known("allegro_order_tracking");
inline constexpr ProviderId kProviderInpostShipx = ProviderId::known("inpost_shipx");
inline constexpr ProviderId kProviderInpostMerchant = ProviderId::known("inpost_merchant");
inline constexpr ProviderId kProviderErli = ProviderId::known("erli");

// Carriers: the keys normalize_carrier_name gives.
inline constexpr CarrierId kCarrierInpost = CarrierId::known("inpost");
inline constexpr CarrierId kCarrierDpd = CarrierId::known("dpd");
inline constexpr CarrierId kCarrierDhl = CarrierId::known("dhl");
inline constexpr CarrierId kCarrierUps = CarrierId::known("ups");
inline constexpr CarrierId kCarrierOrlen = CarrierId::known("orlen");
inline constexpr CarrierId kCarrierPocztaPolska = CarrierId::known("poczta_polska");
inline constexpr CarrierId kCarrierPacketa = CarrierId::known("packeta");
inline constexpr CarrierId kCarrierWedo = CarrierId::known("wedo");
inline constexpr CarrierId kCarrierExpressOne = CarrierId::known("express_one");
inline constexpr CarrierId kCarrierGls = CarrierId::known("gls");
inline constexpr CarrierId kCarrierFedex = CarrierId::known("fedex");
inline constexpr CarrierId kCarrierAllegroOne = CarrierId::known("allegro_one");
inline constexpr CarrierId kCarrierOther = CarrierId::known("other");

inline constexpr PlatformId kKnownPlatforms[] = {kPlatformAllegro, kPlatformErli, kPlatformInpostMerchant,
                                                 kPlatformManual};
inline constexpr ProviderId kKnownProviders[] = {kProviderAllegroWza, kProviderAllegroOrderTracking,
                                                 kProviderInpostShipx, kProviderInpostMerchant, kProviderErli};
inline constexpr CarrierId kKnownCarriers[] = {
    kCarrierInpost,       kCarrierDpd,        kCarrierDhl,  kCarrierUps,        kCarrierOrlen,
    kCarrierPocztaPolska, kCarrierPacketa,    kCarrierWedo, kCarrierExpressOne, kCarrierGls,
    kCarrierFedex,        kCarrierAllegroOne, kCarrierOther};

}  // namespace kx
