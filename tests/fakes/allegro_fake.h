// fakes/allegro_fake.h
//
// A loopback stand-in of Allegro's order side: order events, event
// statistics, checkout forms (one and paged), an order's shipments and the
// carrier tracking, served from a seller's data held in memory. Every route
// can still be scripted through `server()` (one-off replies queued there
// are answered before the data), and the request log is the server's.
#pragma once

#include <cstddef>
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
  AllegroFake();
  AllegroFake(const AllegroFake&) = delete;
  AllegroFake& operator=(const AllegroFake&) = delete;

  LoopbackServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // Stores or replaces a form; with `event` an order event for it is
  // appended (ids "ev-000001", ... in order).
  void put_form(nlohmann::json form, bool event = true);
  // `count` generated forms "form-{n}" with one event each.
  void seed_forms(std::size_t count, std::string_view bought_at = "2026-02-27T08:30:00.000Z");
  // An event that names a form the stand-in does not hold (answers 404).
  void add_event_for(std::string form_id);
  void set_shipments(const std::string& form_id, nlohmann::json shipments);
  // Latest event id reported by the statistics (defaults to the last event).
  std::optional<std::string> latest_event_id() const;
  std::size_t event_count() const;
  std::string event_id(std::size_t position) const;  // 0-based

 private:
  FakeReply events_reply(const RecordedRequest& request);
  FakeReply forms_page_reply(const RecordedRequest& request);
  void route_form(const std::string& id);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<std::string> form_order_;
  std::map<std::string, nlohmann::json> forms_;
  std::map<std::string, nlohmann::json> shipments_;
  std::vector<std::pair<std::string, std::string>> events_;  // (event id, form id)
};

}  // namespace kx::fakes
