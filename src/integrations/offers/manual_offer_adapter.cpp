// integrations/offers/manual_offer_adapter.cpp
//
// The entry of a manual offer, one kept only in this register: a push has
// nothing to publish; every other operation is missing.
#include "integrations/offers/offer_adapters.h"

namespace kx::commerce {

OfferPlatformAdapter manual_offer_adapter() {
  OfferPlatformAdapter adapter;
  adapter.platform = OfferPlatform::Manual;
  adapter.nothing_to_publish = true;
  return adapter;
}

}  // namespace kx::commerce
