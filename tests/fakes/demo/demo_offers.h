// fakes/demo/demo_offers.h
//
// The demo seller's offers on the three platforms, served by the offer
// listing stand-ins (fakes/offer_listing_fake.h) so that an offer
// synchronisation fills the offer register: the two seeded Allegro
// accounts (120 and 80 offers, with their documents and a few offer
// events), an account connected while the demo runs (15), the demo Erli
// shop (60 products, to the key kErliKey) and the InPost merchant company
// (40 offers, a few with pictures). Every picture is one of the demo's
// picture host (fakes/demo/demo_pictures.h).
#pragma once

#include <cstdint>
#include <string>

#include "fakes/demo/demo_pictures.h"
#include "fakes/inpost_merchant_offer_fake.h"
#include "fakes/offer_listing_fake.h"

namespace kx::fakes::demo {

void seed_allegro_offers(AllegroOfferListFake& listing, AllegroFake& allegro, const DemoPictureHost& pictures);
void seed_connected_account_offers(AllegroOfferListFake& listing, AllegroFake& allegro, const std::string& token,
                                   std::uint64_t integration_id, const DemoPictureHost& pictures);
void seed_erli_products(ErliProductSearchFake& search, const DemoPictureHost& pictures);
// The company's offers on its listing and, when `documents` is given, as
// the same documents on the offer API the editor reads one offer from and
// the publisher changes (the listing then shows them as they stand).
void seed_merchant_offers(InpostOfferListFake& listing, InpostMerchantFake& merchant, const DemoPictureHost& pictures,
                          InpostMerchantOfferFake* documents = nullptr);

}  // namespace kx::fakes::demo
