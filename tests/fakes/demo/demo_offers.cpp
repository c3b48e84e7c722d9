// fakes/demo/demo_offers.cpp
//
// See demo_offers.h. Names are the seller's products crossed with their
// variants, so every offer reads like a listing of its own.

#include "fakes/demo/demo_offers.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "fakes/demo/demo_merchant.h"

namespace kx::fakes::demo {

namespace {

// Steps through the products first and takes the next variant once each product has had the
// current one. With 6 products and 10 variants, i = 5 is the sixth product in the first variant
// and i = 6 the first product in the second. Both lists must be non-empty, because their sizes are
// used as divisors.
std::vector<std::string> crossed(const std::vector<std::string_view>& products,
                                 const std::vector<std::string_view>& variants, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; names.size() < count; ++i) {
    const std::string_view product = products[i % products.size()];
    const std::string_view variant = variants[(i / products.size()) % variants.size()];
    std::string name = std::string(product) + ", " + std::string(variant);
    // When every pair is used up, the names start over with a counter that keeps them distinct:
    // with 60 pairs, i = 60 repeats the first name with " (2)" added. Of the lists here only the
    // 120 names of the first Allegro account get that far.
    if (i >= products.size() * variants.size())
      name += " (" + std::to_string(i / (products.size() * variants.size()) + 1) + ")";
    names.push_back(std::move(name));
  }
  return names;
}

// Counts back from 28 November 2026 rather than from the clock, so the stamps are the same on
// every run. The remainder keeps the day between 2 and 28, and `minute` also picks the hour, 8 to
// 17: days = 5 with minute = 25 gives "2026-11-23T13:25:00.000Z".
std::string updated_days_ago(std::size_t days, std::size_t minute) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-11-%02zuT%02zu:%02zu:00.000Z", 28 - days % 27, 8 + minute % 10, minute % 60);
  return text;
}

// What Allegro serves of an active offer beyond the listing's fields: the
// product with its safety information and producer, the offer's condition,
// its delivery price list (`rate`, one of the account's), after-sales terms
// and where it ships from, so an edit of it can be published as it stands.
void add_sale_terms(nlohmann::json& document, const std::string& name, const std::string& rate) {
  document["productSet"] = nlohmann::json::array(
      {{{"product", {{"name", name}, {"parameters", nlohmann::json::array()}}},
        {"quantity", {{"value", 1}}},
        {"responsibleProducer", {{"type", "ID"}, {"id", "demo-producer"}}},
        {"safetyInformation",
         {{"type", "TEXT"}, {"description", "Produkt przeznaczony do kontaktu z żywnością. Myć ręcznie."}}}}});
  document["parameters"] = nlohmann::json::array(
      {{{"id", "11323"}, {"name", "Stan"}, {"values", {"Nowy"}}, {"valuesIds", {"11323_1"}}, {"rangeValue", nullptr}}});
  document["delivery"] = {{"shippingRates", {{"id", rate}}}, {"handlingTime", "PT24H"}};
  document["afterSalesServices"] = {
      {"returnPolicy", {{"id", "return-14"}}}, {"impliedWarranty", {{"id", "implied-1"}}}, {"warranty", nullptr}};
  document["location"] = {
      {"city", "Bolesławiec"}, {"postCode", "59-700"}, {"countryCode", "PL"}, {"province", "DOLNOSLASKIE"}};
}

// Stores each offer twice under one id: a short entry for the listing and the full document for
// the account behind `token`. Both are built from the same name, index and time, and each later
// change is made to both where they share the field, so that opening an offer shows what the list
// showed. Ids are the prefix plus a number from 1, so prefixes must differ between accounts.
void seed_allegro_account(AllegroOfferListFake& listing, AllegroFake& allegro, const std::string& token,
                          const std::string& prefix, const std::vector<std::string>& names,
                          const DemoPictureHost& pictures) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string id = prefix + std::to_string(i + 1);
    const std::string at = updated_days_ago(i % 20, i);
    nlohmann::json entry = make_allegro_offer_entry(id, names[i], static_cast<int>(i), at);
    nlohmann::json document = make_allegro_offer_document(id, names[i], static_cast<int>(i), at);
    // The offer's picture, on the demo's picture host.
    const std::string picture = pictures.url("allegro-" + id);
    entry["primaryImage"] = {{"url", picture}};
    document["images"] = nlohmann::json::array({picture});
    // "Kubki i Spółka" ships by a price list of its own.
    add_sale_terms(document, names[i], token == "demo-allegro-token-102" ? "rate-kubki" : "rate-standard");
    // A few ended and paused listings, as a real shop has.
    if (i % 17 == 16)
      entry["publication"]["status"] = document["publication"]["status"] = "ENDED";
    else if (i % 13 == 12)
      entry["publication"]["status"] = document["publication"]["status"] = "INACTIVE";
    // Both objects are moved away here, so changes to the picture, terms or status have to come
    // before this point. The status tests count from zero: the 13th offer is INACTIVE and the 17th
    // ENDED.
    listing.put_offer(token, std::move(entry));
    allegro.account(token).set_offer(id, std::move(document));
  }
  // Recent changes the events step picks up after the first listing.
  for (std::size_t i = 0; i < names.size() && i < 6; ++i)
    listing.add_event(token, i % 2 ? "OFFER_STOCK_CHANGED" : "OFFER_PRICE_CHANGED", prefix + std::to_string(i * 3 + 1));
}

}  // namespace

// The tokens are the ones in the account table of demo_orders.cpp; a token changed in one place
// only would part an account's offers from its orders. The second account asks for exactly the 80
// names that 4 products and 20 variants give.
void seed_allegro_offers(AllegroOfferListFake& listing, AllegroFake& allegro, const DemoPictureHost& pictures) {
  seed_allegro_account(listing, allegro, "demo-allegro-token-101", "7710100",
                       crossed({"Kubek ceramiczny 350 ml", "Talerz deserowy 20 cm", "Miska na płatki 600 ml",
                                "Dzbanek do herbaty 1,2 l", "Wazon ceramiczny 25 cm", "Półmisek owalny 32 cm"},
                               {"szkliwo błękitne", "biały mat", "grafitowy", "zieleń butelkowa", "piaskowy",
                                "ręcznie malowany", "nakrapiany", "miodowy", "bordo", "szary kamień"},
                               120),
                       pictures);
  seed_allegro_account(
      listing, allegro, "demo-allegro-token-102", "7710200",
      crossed({"Kubek termiczny 450 ml", "Kubek z nadrukiem imienia 330 ml", "Kubek latte 400 ml",
               "Kubek emaliowany turystyczny"},
              {"czarny",    "biały",   "miętowy",      "różowy",    "granatowy", "żółty",    "zielony",
               "czerwony",  "szary",   "pomarańczowy", "fioletowy", "beżowy",    "błękitny", "oliwkowy",
               "grafitowy", "kremowy", "koralowy",     "turkusowy", "bordowy",   "srebrny"},
              80),
      pictures);
}

// The integration id becomes part of the offer ids, which keeps connected accounts apart: id 103
// gives the prefix "7791030" and a first offer "77910301". The 15 names come from 16 possible
// pairs, so none needs a counter.
void seed_connected_account_offers(AllegroOfferListFake& listing, AllegroFake& allegro, const std::string& token,
                                   std::uint64_t integration_id, const DemoPictureHost& pictures) {
  seed_allegro_account(
      listing, allegro, token, "779" + std::to_string(integration_id) + "0",
      crossed({"Podstawka pod kubek z korka", "Ściereczka lniana"},
              {"naturalna", "szara", "oliwkowa", "musztardowa", "ceglasta", "granatowa", "biała", "czarna"}, 15),
      pictures);
}

void seed_erli_products(ErliProductSearchFake& search, const DemoPictureHost& pictures) {
  const auto names = crossed(
      {"Świeca sojowa w szkle 180 ml", "Mydło naturalne 100 g", "Olejek do kąpieli 200 ml", "Sól do kąpieli 500 g"},
      {"lawenda", "drzewo sandałowe", "mięta", "pomarańcza z goździkiem", "róża", "bez zapachu", "cytryna", "wanilia",
       "jaśmin", "eukaliptus", "kawa", "cynamon", "zielona herbata", "rozmaryn", "bergamotka"},
      60);
  for (std::size_t i = 0; i < names.size(); ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "demo-erli-%04zu", i + 1);
    // Held by the shop (the search lists what the shop holds).
    nlohmann::json product = make_erli_product(id, names[i], static_cast<int>(i));
    // The picture name is "erli-" plus the product id, the same form seed_erli_orders uses with a
    // line's externalId, so an order line that carries a product's id shows that product's
    // picture.
    product["images"] = nlohmann::json::array({{{"url", pictures.url(std::string("erli-") + id)}}});
    search.put_product(std::move(product));
  }
}

// With `documents`, the listing keeps a callback holding that pointer, so the object must outlive
// the listing's use of it. Without it, no callback is set and the offers go to the listing alone.
void seed_merchant_offers(InpostOfferListFake& listing, InpostMerchantFake& merchant, const DemoPictureHost& pictures,
                          InpostMerchantOfferFake* documents) {
  // The list shows each offer as its document stands (changed, closed or
  // reopened through the offer API).
  if (documents)
    listing.show_current([documents](const std::string& org, const std::string& id) {
      // Looks the document up at each call instead of keeping a copy, which is how later edits
      // show. A missing document, or one that is not an object, gives an empty result.
      auto document = documents->document(org, id);
      return document && document->is_object() ? document : std::nullopt;
    });
  const auto names =
      crossed({"Misa ceramiczna toczona", "Kubek espresso 90 ml", "Talerz obiadowy 27 cm", "Patera na ciasto"},
              {"glina czerwona", "szkliwo kobaltowe", "biel szkliwiona", "szkliwo reaktywne", "popielaty mat",
               "zielony seledyn", "brąz", "miedziany połysk", "perłowy", "czarny mat"},
              40);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string id = "glinka-offer-" + std::to_string(i + 1);
    nlohmann::json offer = make_merchant_offer(id, names[i], static_cast<int>(i), updated_days_ago(i % 15, i));
    // The documents get the offer before the next step moves it into the listing.
    if (documents) documents->put_offer(kDemoMerchantOrg, id, offer);
    listing.put_offer(kDemoMerchantOrg, std::move(offer));
    // Ten of the 40 offers get a picture. As the names cycle through four products, every fourth
    // offer is the same product, "Misa ceramiczna toczona", in each of its ten variants.
    if (i % 4 == 0)
      merchant.set_attachments(kDemoMerchantOrg, id, {{{"fileName", id + ".png"}, {"fileUrl", pictures.url(id)}}});
  }
}

}  // namespace kx::fakes::demo
