// fakes/offer_listing_fake.h
//
// Loopback stand-ins of the marketplaces' offer listings, each served on the
// server of the platform's own stand-in (so the offer documents, the order
// side and the key checks stay that stand-in's):
//   - Allegro (on an AllegroFake): GET /sale/offers?limit&offset
//     [&external.id], the list {"offers":[...],"count","totalCount"}: the
//     entries put here, then every other offer the account holds on the
//     AllegroFake (those created through the API), each entry showing its
//     offer document as it stands (name, price, stock, status, external id,
//     first picture: a change made through the API is listed), only those
//     whose "external.id" is the query's when it names one; and GET /sale/offer-events
//     ?limit[&from], {"offerEvents":[...]} after the event "from" names (all
//     held without it; an unknown "from" answers 400); per bearer token, as
//     the AllegroFake serves its data. A changed offer's document is the
//     AllegroFake's (GET /sale/product-offers/{id}).
//   - Erli (on an ErliFake): POST /products/_search, a JSON array of the
//     shop's products in ascending order of "externalId" (compared as text),
//     after "pagination"."after", at most "pagination"."limit"; the key is
//     checked as the ErliFake checks it. The products are the ErliFake's
//     product store (what GET /products/{id} serves and the publishing and
//     stock changes change); rows without an "externalId" are the search's
//     own and come last.
//   - InPost merchant (on an InpostMerchantFake): GET
//     [/inpsa]/v1/organizations/{org}/offers?limit&offset, {"data":[...],"page":
//     {"total"}}, with every page full when told so (the page cap). Told
//     where the offers' documents stand (`show_current`, the offer API's
//     stand-in), each row shows its offer as changed there; told of the
//     offers made elsewhere (`list_also`, those the publishing stand-in
//     created), they are listed after the rows.
// Listings are held in memory and may be as large as a test needs (page
// boundaries, caps, a benchmark's ten thousand offers).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/inpost_merchant_fake.h"

namespace kx::fakes {

// An Allegro list entry (the summary fields of /sale/offers) of offer `id`;
// `index` varies price, stock and state (every offer ACTIVE with a price).
nlohmann::json make_allegro_offer_entry(const std::string& id, const std::string& name, int index = 0,
                                        const std::string& updated_at = "2026-12-01T10:00:00.000Z");
// The product-offer document of the same offer.
nlohmann::json make_allegro_offer_document(const std::string& id, const std::string& name, int index = 0,
                                           const std::string& updated_at = "2026-12-01T10:00:00.000Z");
// An Erli product row as the search returns it.
nlohmann::json make_erli_product(const std::string& external_id, const std::string& name, int index = 0);
// An InPost merchant offer row.
nlohmann::json make_merchant_offer(const std::string& id, const std::string& name, int index = 0,
                                   const std::string& updated_at = "2026-12-01T10:00:00.000Z");

class AllegroOfferListFake {
 public:
  explicit AllegroOfferListFake(AllegroFake& allegro);
  AllegroOfferListFake(const AllegroOfferListFake&) = delete;
  AllegroOfferListFake& operator=(const AllegroOfferListFake&) = delete;

  // The listing of "Bearer {token}" ("" is the default set, as AllegroFake's).
  void put_offer(const std::string& token, nlohmann::json entry);
  // `count` offers "{prefix}{n}" (n from 1), listed, with their documents.
  void seed_offers(const std::string& token, std::size_t count, std::string_view prefix = "al-");
  // An offer event (ids "oev-000001", ... in order over every token),
  // occurring at `occurred_at` (default: one second after the last).
  std::string add_event(const std::string& token, const std::string& type, const std::string& offer_id,
                        std::optional<std::string> occurred_at = std::nullopt);
  // An event appended as given (tests of odd events).
  void add_raw_event(const std::string& token, nlohmann::json event);
  std::size_t event_count(const std::string& token) const;

 private:
  struct Listing {
    std::vector<nlohmann::json> offers;
    std::set<std::string> ids;  // of `offers`
    std::vector<nlohmann::json> events;
  };
  FakeReply offers_page(const RecordedRequest& request);
  FakeReply events_page(const RecordedRequest& request);
  const Listing* listing_of(const RecordedRequest& request) const;  // callers hold mutex_

  AllegroFake& allegro_;
  mutable std::mutex mutex_;
  std::map<std::string, Listing> listings_;
  std::size_t next_event_ = 1;
  int event_second_ = 0;
};

class ErliProductSearchFake {
 public:
  explicit ErliProductSearchFake(ErliFake& erli);
  ErliProductSearchFake(const ErliProductSearchFake&) = delete;
  ErliProductSearchFake& operator=(const ErliProductSearchFake&) = delete;

  // A product row, held by the shop under its "externalId" (a row without
  // one is listed last, in the order put).
  void put_product(nlohmann::json product);
  // `count` products "{prefix}{n}" with n zero-padded to six digits.
  void seed_products(std::size_t count, std::string_view prefix = "erli-");
  // The "after" of every search received (empty: none), in order.
  std::vector<std::string> afters() const;
  // No products (the shop's included), no searches recorded.
  void clear();

 private:
  FakeReply search(const RecordedRequest& request);

  ErliFake& erli_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> without_id_;
  std::vector<std::string> afters_;
};

class InpostOfferListFake {
 public:
  explicit InpostOfferListFake(InpostMerchantFake& merchant);
  InpostOfferListFake(const InpostOfferListFake&) = delete;
  InpostOfferListFake& operator=(const InpostOfferListFake&) = delete;

  void put_offer(const std::string& org, nlohmann::json row);
  void seed_offers(const std::string& org, std::size_t count, std::string_view prefix = "im-offer-");
  // What "/page/total" reports (none: left out; default: the number held).
  void set_reported_total(const std::string& org, std::optional<std::size_t> total);
  // Every page full of generated offers, no total.
  void set_always_full(const std::string& org, bool always_full);
  // The reply to every page of the organisation as given.
  void set_raw_reply(const std::string& org, FakeReply reply);
  // An offer's document as it stands now (none: the row as put).
  using CurrentOffer = std::function<std::optional<nlohmann::json>(const std::string& org, const std::string& id)>;
  void show_current(CurrentOffer current);
  // The organisation's offers listed after the rows (an id among the rows
  // is not listed twice).
  using MoreOffers = std::function<std::vector<nlohmann::json>(const std::string& org)>;
  void list_also(MoreOffers more);

 private:
  struct Organisation {
    std::vector<nlohmann::json> rows;
    std::optional<std::optional<std::size_t>> total;
    bool always_full = false;
    std::optional<FakeReply> raw;
  };
  void route(const std::string& org);
  FakeReply page(const std::string& org, const RecordedRequest& request);

  InpostMerchantFake& merchant_;
  mutable std::mutex mutex_;
  std::map<std::string, Organisation> organisations_;
  CurrentOffer current_;
  MoreOffers more_;
};

}  // namespace kx::fakes
