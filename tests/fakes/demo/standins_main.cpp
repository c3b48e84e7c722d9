// kartonix-standins: serves the demo's stand-ins on 127.0.0.1 (the account
// server with its consent pages and carrier look-ups, fakes/demo/
// demo_account.h; Allegro with the demo seller's orders, fakes/demo/
// demo_orders.h, shipment management and courier pickups; the InPost
// merchant platform with the seller's company, fakes/demo/demo_merchant.h,
// and its offer documents; the demo Erli shop with its orders, parcels,
// posting points and labels; the stock quantity pushes to Allegro and
// Erli; the seller's offers on all three,
// fakes/demo/demo_offers.h; the national bank's exchange-rate tables;
// the account server's KSeF submissions with their UPO receipts and its KSeF
// connections with the certificate check),
// prints the KARTONIX_* assignments that point the
// application at them and "NOTE ..." lines for the person trying the demo,
// then "READY", and runs until SIGINT or SIGTERM. The demo seller signs in
// as "demo@kartonix.test" / "demo1234".
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/allegro_fake.h"
#include "fakes/allegro_offer_catalogue_fake.h"
#include "fakes/allegro_offer_resources_fake.h"
#include "fakes/allegro_pickup_fake.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/allegro_return_money_fake.h"
#include "fakes/allegro_returns_fake.h"
#include "fakes/allegro_shipping_fake.h"
#include "fakes/demo/demo_account.h"
#include "fakes/demo/demo_merchant.h"
#include "fakes/demo/demo_offers.h"
#include "fakes/demo/demo_orders.h"
#include "fakes/demo/demo_pictures.h"
#include "fakes/demo/demo_return_orders.h"
#include "fakes/demo/demo_returns.h"
#include "fakes/demo/demo_shipping.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_publish_fake.h"
#include "fakes/erli_shipping_fake.h"
#include "fakes/inpost_merchant_offer_catalogue_fake.h"
#include "fakes/inpost_merchant_offer_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "fakes/ksef_connections_fake.h"
#include "fakes/ksef_submissions_fake.h"
#include "fakes/nbp_fake.h"
#include "fakes/offer_listing_fake.h"
#include "fakes/stock_push_fake.h"

int main() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before the servers start their threads, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The pictures of the demo's offers and order lines.
  kx::fakes::demo::DemoPictureHost pictures;
  kx::fakes::AllegroFake allegro;
  // Courier pickups first: the shipment stand-in below registers its own
  // delivery services and shipment details over the pickup stand-in's.
  kx::fakes::AllegroPickupFake pickups(allegro.server());
  kx::fakes::demo::seed_pickups(pickups);
  // Shipment management on the same address: delivery services, proposals,
  // shipments whose commands succeed at once, labels, protocols and the
  // fulfillment status, so a demo order can be shipped and labelled.
  kx::fakes::AllegroShippingFake shipping(allegro.server());
  shipping.set_delivery_services(kx::fakes::demo::demo_delivery_services());
  // A return's rejection, refund and commission claims on the same address
  // (refunds paid once per command id, as Allegro does).
  kx::fakes::AllegroReturnMoneyFake return_money(allegro.server());
  kx::fakes::demo::seed_orders(allegro);
  // The orders the demo's return cases came back from (kartonix-demo-returns).
  kx::fakes::demo::seed_return_orders(allegro);
  // Customer returns of both seeded accounts, for the return import.
  kx::fakes::AllegroReturnsFake allegro_returns(allegro.server());
  kx::fakes::demo::seed_allegro_returns(allegro_returns, allegro);
  // The offer editor's seller resources: size tables and product-safety
  // parties on the same address, safety attachments declared there and
  // uploaded to an upload host of their own.
  kx::fakes::LoopbackServer allegro_upload;
  kx::fakes::AllegroOfferResourcesFake offer_resources(allegro.server(), allegro_upload);
  offer_resources.put_entry("/sale/size-tables",
                            {{"id", "demo-size-table"},
                             {"name", "Buty damskie"},
                             {"headers", {{{"name", "EU"}}, {{"name", "Długość wkładki (cm)"}}}},
                             {"values", {{{"cells", {"37", "23.5"}}}, {{"cells", {"38", "24.2"}}}}}});
  offer_resources.put_entry(
      "/sale/responsible-producers",
      {{"id", "demo-producer"},
       {"name", "Fabryka Demo"},
       {"producerData",
        {{"tradeName", "Fabryka Demo Sp. z o.o."},
         {"address",
          {{"countryCode", "PL"}, {"street", "Przemysłowa 5"}, {"postalCode", "00-950"}, {"city", "Warszawa"}}},
         {"contact", {{"email", "kontakt@fabryka.demo"}}}}}});
  offer_resources.put_entry(
      "/sale/responsible-persons",
      {{"id", "demo-person"},
       {"name", "Osoba odpowiedzialna"},
       {"personalData",
        {{"name", "Anna Demo"},
         {"address", {{"countryCode", "PL"}, {"street", "Handlowa 2"}, {"postalCode", "00-951"}, {"city", "Warszawa"}}},
         {"contact", {{"email", "anna@sklep.demo"}}}}}});
  // The seller's offers on every platform, for the offer synchronisation.
  kx::fakes::AllegroOfferListFake allegro_offers(allegro);
  kx::fakes::demo::seed_allegro_offers(allegro_offers, allegro, pictures);
  nlohmann::json integrations = kx::fakes::demo::demo_allegro_integrations();
  integrations.push_back(kx::fakes::demo::demo_merchant_integration());
  kx::fakes::demo::DemoAccountServer account(
      integrations, [&allegro, &allegro_offers, &pictures](const std::string& token, std::uint64_t id) {
        kx::fakes::demo::seed_connected_account(allegro, token, id);
        kx::fakes::demo::seed_connected_account_offers(allegro_offers, allegro, token, id, pictures);
      });
  kx::fakes::demo::seed_merchant(account.inpost_merchant());
  // KSeF submissions on the account server: a queued invoice reports
  // PROCESSING at the first status sync and ACCEPTED at the next, after
  // which its UPO can be archived. Served to any signed-in session.
  kx::fakes::KsefSubmissionsFake ksef_submissions(account.account(), [](const kx::fakes::RecordedRequest& request) {
    const auto authorization = request.header("Authorization");
    return authorization && authorization->starts_with("Bearer ") && authorization->size() > 7;
  });
  // The seller's KSeF connections, the certificate challenge and its check
  // (xmlsec1), for whoever is signed in to the demo server.
  kx::fakes::KsefConnectionsFake ksef_connections(account.account(), [](const kx::fakes::RecordedRequest& request) {
    const auto header = request.header("Authorization");
    return header && header->size() > 7 && header->starts_with("Bearer ");
  });
  // The company's offer documents with their pictures, for the offer
  // editor (the offer API under "/inpsa" of the same host).
  kx::fakes::InpostMerchantOfferFake merchant_offers(account.inpost_merchant().server());
  for (int i = 0; i < 3; ++i) {
    const std::string offer_id = "glinka-offer-" + std::to_string(i + 1);
    merchant_offers.set_attachments(
        kx::fakes::demo::kDemoMerchantOrg, offer_id,
        nlohmann::json::array(
            {{{"attachmentType", "IMAGE"}, {"fileName", offer_id + ".png"}, {"url", pictures.url(offer_id)}}}));
  }
  kx::fakes::InpostOfferListFake merchant_offer_list(account.inpost_merchant());
  kx::fakes::demo::seed_merchant_offers(merchant_offer_list, account.inpost_merchant(), pictures, &merchant_offers);
  // The offer editor's choices: Allegro's category tree, parameters and the
  // seller's delivery, after-sales and size-table template lists (the size
  // tables and parties are the resources' stand-in's above), and its image
  // store on the same upload host; the merchant
  // platform's category tree and the image attachments of the demo
  // organisation's offers.
  kx::fakes::AllegroOfferCatalogueFake offer_catalogue(allegro.server(), allegro_upload,
                                                       kx::fakes::SellerLists::ReadOnly);
  // The categories the demo's Allegro offers name (fakes/offer_listing_fake.h),
  // so that their editor finds them: ceramics under Dom i Ogród > Kuchnia.
  for (int i = 0; i < 40; ++i) {
    static const char* const kinds[] = {"Kubki ceramiczne", "Talerze",  "Miski",           "Dzbanki",
                                        "Wazony",           "Półmiski", "Kubki termiczne", "Kubki z nadrukiem"};
    offer_catalogue.put_category(
        {std::to_string(257000 + i),
         std::string(kinds[i % 8]) + (i < 8 ? "" : " " + std::to_string(i / 8 + 1)),
         "5-1",
         {{{"id", "11323"},
           {"name", "Stan"},
           {"type", "dictionary"},
           {"required", true},
           {"options", {{"describesProduct", false}}},
           {"dictionary", {{{"id", "11323_1"}, {"value", "Nowy"}}, {{"id", "11323_2"}, {"value", "Używany"}}}}}}});
  }
  // "Kubki i Spółka" ships by a price list of its own: an offer copied to
  // it from the other account (whose rate it does not have) is refused.
  offer_catalogue.set_account_list("demo-allegro-token-102", "/sale/shipping-rates", "shippingRates",
                                   {{{"id", "rate-kubki"}, {"name", "Cennik Kubki i Spółka"}}});
  kx::fakes::InpostMerchantOfferCatalogueFake merchant_offer_catalogue(account.inpost_merchant().server());
  merchant_offer_catalogue.serve_any_offer(kx::fakes::demo::kDemoMerchantOrg);
  // The company's offers above keep their picture and list the uploaded ones beside it.
  for (int i = 0; i < 3; ++i) {
    const std::string offer_id = "glinka-offer-" + std::to_string(i + 1);
    merchant_offer_catalogue.add_offer(kx::fakes::demo::kDemoMerchantOrg, offer_id);
    merchant_offer_catalogue.seed_attachment(kx::fakes::demo::kDemoMerchantOrg, offer_id, offer_id + ".png",
                                             pictures.url(offer_id));
  }
  // The demo Erli shop, answering its API key.
  kx::fakes::ErliFake erli(kx::fakes::demo::kErliKey);
  kx::fakes::demo::seed_erli_orders(erli, pictures);
  kx::fakes::demo::seed_erli_returns(erli);
  kx::fakes::ErliProductSearchFake erli_products(erli);
  kx::fakes::demo::seed_erli_products(erli_products, pictures);
  // Its parcels (waybill after the first search), posting points, shipped
  // marks and label PDFs, so a demo Erli order can be shipped and labelled.
  kx::fakes::ErliShippingFake erli_shipping(erli);
  // The national bank's exchange-rate tables A and B of one day.
  kx::fakes::NbpFake nbp;
  // Offer publishing: Allegro offer creates and changes with their
  // operations, Erli product creates and changes, and the InPost company's
  // offer creates with their commands, close and reopen and image uploads.
  kx::fakes::AllegroPublishFake allegro_publish(allegro);
  allegro_publish.set_shipping_rates("demo-allegro-token-102", {"rate-kubki"});
  kx::fakes::ErliPublishFake erli_publish(erli);
  kx::fakes::InpostPublishFake inpost_publish(account.inpost_merchant(), "/inpsa");
  // Stock quantity pushes: Allegro quantity-change commands and Erli stock
  // changes (the other Erli product changes still go to the publishing stand-in).
  kx::fakes::AllegroQuantityCommandFake allegro_quantities(allegro);
  kx::fakes::ErliStockChangeFake erli_stock(
      erli, [&erli_publish](const kx::fakes::RecordedRequest& request) { return erli_publish.handle_change(request); });
  inpost_publish.serve_organization(kx::fakes::demo::kDemoMerchantOrg);
  // The company's offer list shows the offers created through the offer API too.
  merchant_offer_list.list_also(
      [&inpost_publish](const std::string& org) { return inpost_publish.created_offers(org); });
  std::mutex trickle_mutex;
  std::condition_variable trickle_wake;
  bool stopping = false;
  std::thread trickle([&] { kx::fakes::demo::trickle_orders(allegro, trickle_mutex, trickle_wake, stopping); });

  // The bundle key lives for this run only, in a folder of our own.
  char folder_template[] = "/tmp/kartonix-standins-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  std::string key_file;
  if (folder) {
    key_file = std::string(folder) + "/integration_tokens_public.pem";
    std::ofstream(key_file) << account.account().signer().public_key_pem();
  }

  for (const auto& [name, value] : account.settings()) std::printf("%s=%s\n", name.c_str(), value.c_str());
  std::printf("KARTONIX_ALLEGRO_API_URL=%s\n", allegro.base_url().c_str());
  std::printf("KARTONIX_ALLEGRO_UPLOAD_URL=%s\n", allegro_upload.base_url().c_str());
  std::printf("KARTONIX_ERLI_API_URL=%s\n", erli.base_url().c_str());
  std::printf("KARTONIX_NBP_API_URL=%s\n", nbp.base_url().c_str());
  if (!key_file.empty()) std::printf("KARTONIX_INTEGRATION_PUBLIC_KEY_FILE=%s\n", key_file.c_str());
  // Offer copies fetch their source images; the demo's are served here.
  std::printf("KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK=1\n");
  // The page shows the demo's pictures and those uploaded to Allegro's image
  // store and the merchant platform (a test or demo build admits them).
  std::printf("KARTONIX_TEST_PICTURE_ORIGINS=%s %s %s\n", pictures.origin().c_str(), allegro_upload.base_url().c_str(),
              account.inpost_merchant().base_url().c_str());
  // What a person trying the demo needs; scripts/demo shows these lines.
  namespace demo = kx::fakes::demo;
  std::printf("NOTE sign in as %s, password %s (or with Google: choose that account)\n", demo::kDemoEmail,
              demo::kDemoPassword);
  std::printf("NOTE registration codes: e-mail %s, SMS %s\n", demo::kEmailCode, demo::kSmsCode);
  std::printf("NOTE Erli API key %s, ShipX token %s; Allegro and InPost Merchant open a consent page\n", demo::kErliKey,
              demo::kShipxToken);
  std::printf("NOTE KSeF: a queued invoice is PROCESSING at the first status sync, ACCEPTED at the next\n");
  std::printf("READY\n");
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  {
    std::lock_guard lock(trickle_mutex);
    stopping = true;
  }
  trickle_wake.notify_all();
  trickle.join();
  if (folder) std::filesystem::remove_all(folder);
  return 0;
}
