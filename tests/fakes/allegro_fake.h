// fakes/allegro_fake.h
//
// A loopback stand-in of Allegro's order side: order events, event
// statistics, checkout forms (one and paged), an order's shipments, the
// carrier tracking and offer documents, served from a seller's data held in
// memory. Form pages honour the filters the backfill sends ("updatedAt.gte",
// "updatedAt.lte", compared to the second, and
// "fulfillment.shipmentSummary.lineItemsSent"); the window's
// "lineItems.boughtAt" bounds are not applied, so a seeded seller's whole
// history arrives on a first synchronisation. Every route
// can still be scripted through `server()` (one-off replies queued there
// are answered before the data), and the request log is the server's.
//
// Data sets per bearer token: `account(token)` names the set served to
// requests sent with "Authorization: Bearer {token}", so two accounts of
// one seller see different orders. A request whose token has no set of its
// own (or that carries none) is served the default set, which the methods
// of AllegroFake itself fill; with no per-token set configured every
// request sees that one set.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

// Seed data: a realistic checkout form. `index` varies buyer, delivery,
// invoice and payment shapes; `updated_at` is RFC 3339.
struct CheckoutFormSeed {
  std::string id;
  std::string status = "READY_FOR_PROCESSING";
  std::string fulfillment_status = "NEW";
  std::string bought_at = "2026-02-27T08:30:00.000Z";
  std::string updated_at = "2026-02-27T09:00:00.000Z";
  int line_items = 1;
};
nlohmann::json make_checkout_form(const CheckoutFormSeed& seed, int index = 0);

// The query pairs of a request target, decoded ("+" as blank, %XX).
std::multimap<std::string, std::string> query_of(std::string_view target);

class AllegroFake {
 public:
  // The data set of one bearer token; a light handle into the stand-in
  // (copyable, valid while the stand-in lives).
  class Account {
   public:
    void put_form(nlohmann::json form, bool event = true);
    void seed_forms(std::size_t count, std::string_view bought_at = "2026-02-27T08:30:00.000Z",
                    std::string_view id_prefix = "form-");
    void add_event_for(std::string form_id);
    void set_shipments(const std::string& form_id, nlohmann::json shipments);
    void set_tracking(const std::string& carrier_id, const std::string& waybill, nlohmann::json statuses);
    void set_offer(const std::string& offer_id, nlohmann::json document);
    std::optional<std::string> latest_event_id() const;
    std::size_t event_count() const;
    std::string event_id(std::size_t position) const;

   private:
    friend class AllegroFake;
    Account(AllegroFake& fake, std::string token) : fake_(&fake), token_(std::move(token)) {}
    AllegroFake* fake_;
    std::string token_;
  };

  AllegroFake();
  AllegroFake(const AllegroFake&) = delete;
  AllegroFake& operator=(const AllegroFake&) = delete;

  LoopbackServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // The set served to "Bearer {token}", created empty on first use. An
  // empty token names the default set.
  Account account(std::string token);

  // Stores or replaces a form; with `event` an order event for it is
  // appended (ids "ev-000001", ... in order).
  void put_form(nlohmann::json form, bool event = true);
  // `count` generated forms "{id_prefix}{n}" (n from 1) with one event each.
  void seed_forms(std::size_t count, std::string_view bought_at = "2026-02-27T08:30:00.000Z",
                  std::string_view id_prefix = "form-");
  // An event that names a form the stand-in does not hold (answers 404).
  void add_event_for(std::string form_id);
  void set_shipments(const std::string& form_id, nlohmann::json shipments);
  // The tracking statuses (an array of {"code", "description",
  // "occurredAt"}) served for (carrier, waybill) by
  // GET /order/carriers/{carrier}/tracking?waybill=...; an unknown waybill
  // is listed without tracking details.
  void set_tracking(const std::string& carrier_id, const std::string& waybill, nlohmann::json statuses);
  // The document of GET /sale/product-offers/{id}; other offers answer 404.
  void set_offer(const std::string& offer_id, nlohmann::json document);
  // The offer document in the set `request` is served from (by its token),
  // stored or replaced, and read back: what an offer created or changed by
  // a request holds for the next read of the same account.
  void set_offer_as_served(const RecordedRequest& request, const std::string& offer_id, nlohmann::json document);
  std::optional<nlohmann::json> offer_as_served(const RecordedRequest& request, const std::string& offer_id) const;
  // Every offer document of the set `request` is served from, in the order
  // the offers came to be held, under the stand-in's lock (`visit` must not
  // call back into the stand-in).
  void visit_offers_as_served(
      const RecordedRequest& request,
      const std::function<void(const std::string& id, const nlohmann::json& document)>& visit) const;
  // The form `id` of the set served to "Bearer {token}", if it holds one.
  std::optional<nlohmann::json> form_of(const std::string& token, const std::string& id) const;
  // Latest event id reported by the statistics (defaults to the last event).
  std::optional<std::string> latest_event_id() const;
  std::size_t event_count() const;
  std::string event_id(std::size_t position) const;  // 0-based

 private:
  struct DataSet {
    std::vector<std::string> form_order;
    std::map<std::string, nlohmann::json> forms;
    std::map<std::string, nlohmann::json> shipments;
    std::vector<std::pair<std::string, std::string>> events;                 // (event id, form id)
    std::map<std::pair<std::string, std::string>, nlohmann::json> tracking;  // (carrier, waybill)
    std::map<std::string, nlohmann::json> offers;
    std::vector<std::string> offer_order;  // the ids of `offers`, in the order first held
  };
  static void store_offer(DataSet& data, const std::string& offer_id, nlohmann::json document);

  // Callers hold `mutex_`.
  DataSet& data_for(const std::string& token) { return sets_[token]; }
  const DataSet* data_of(const std::string& token) const;
  const DataSet& served(const RecordedRequest& request) const;

  FakeReply events_reply(const RecordedRequest& request);
  FakeReply forms_page_reply(const RecordedRequest& request);
  FakeReply stats_reply(const RecordedRequest& request);
  void route_form(const std::string& id);
  void route_tracking(const std::string& carrier_id);
  void route_offer(const std::string& offer_id);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, DataSet> sets_;  // "" is the default set
};

}  // namespace kx::fakes
