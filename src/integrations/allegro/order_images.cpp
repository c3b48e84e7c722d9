// integrations/allegro/order_images.cpp
//
// See order_images.h.

#include "integrations/allegro/order_images.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "domain/orders/image_cache.h"
#include "integrations/allegro/sync.h"
#include "support/integration_http.h"

namespace kx::allegro {
namespace {

// Finds one picture per distinct offer by trying the cheapest source first: the run's own memory,
// then two database lookups under a single lock, then one request per offer still open. An id
// leaves the search as soon as a source answers, even when the answer is that there is no picture.
// Request results go back to the image cache, and the answers for ids not yet in memory are put
// there at the end. In an array of images, elements that name no picture are passed over until one
// does.
std::optional<std::string> first_of_array(const nlohmann::json& array) {
  for (const auto& element : array) {
    if (element.is_string()) return element.get<std::string>();
    if (element.is_object()) {
      auto url = element.find("url");
      if (url != element.end() && url->is_string()) return url->get<std::string>();
    }
  }
  return std::nullopt;
}

// The picture of one offer document, or none for any other reply.
std::optional<std::string> image_of_offer(const AllegroSyncContext& context, const std::string& offer_id) {
  // A request that cannot be built, a failed send, a bad status and an unreadable body all end as
  // no picture, which the caller caches like any other answer.
  auto request = allegro_request(
      "GET", allegro_url(context.endpoints.api_base, "/sale/product-offers/" + percent_encode_url_component(offer_id)),
      context.access_token, context.endpoints.client_identification);
  if (!request) return std::nullopt;
  auto response = allegro_send_with_retry(context.client, *request, context.clock);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  // Parsing with exceptions off yields a discarded value for bad JSON, hence the check below.
  auto document = nlohmann::json::parse(response->body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto images = document.find("images");
  // The top-level "images" wins; the one inside "location" is read only when the first names no
  // picture.
  if (auto url = json_first_image_url(images == document.end() ? nullptr : &*images)) return url;
  const auto location = document.find("location");
  if (location != document.end() && location->is_object()) {
    const auto nested = location->find("images");
    return json_first_image_url(nested == location->end() ? nullptr : &*nested);
  }
  return std::nullopt;
}

}  // namespace

// The text form is stricter than the array form. The array [1, "a"] gives "a", but a text holding
// the same array gives none, because every element there must be a text. A null pointer stands for
// a missing member.
std::optional<std::string> json_first_image_url(const nlohmann::json* images) {
  if (!images) return std::nullopt;
  if (images->is_string()) {
    auto inner = nlohmann::json::parse(images->get<std::string>(), nullptr, false);
    if (inner.is_discarded() || !inner.is_array() || inner.empty()) return std::nullopt;
    for (const auto& element : inner) {
      if (!element.is_string()) return std::nullopt;  // not an array of texts
    }
    return inner.front().get<std::string>();
  }
  if (images->is_array()) return first_of_array(*images);
  return std::nullopt;
}

OrderLineImageMap allegro_resolve_order_line_images(const AllegroSyncContext& context, const OrderForm& form) {
  std::vector<std::string> offer_ids;
  std::set<std::string> distinct;
  OrderLineImageMap images;
  for (const auto& line : form.line_items) {
    // Several lines may sell the same offer; only the first one starts a lookup.
    if (!distinct.insert(line.offer.id).second) continue;
    if (context.known_images) {
      if (auto known = context.known_images->find(line.offer.id); known != context.known_images->end()) {
        // A remembered id without a picture is also final: it adds nothing to the result and is
        // not looked up again.
        if (known->second) images[known->first] = *known->second;
        continue;
      }
    }
    offer_ids.push_back(line.offer.id);
  }
  if (offer_ids.empty()) return images;
  std::set<std::string> resolved;
  {
    auto locked = context.database.lock();
    // With a poisoned lock both lookups are skipped, so every remaining id goes on to a request.
    if (!locked.poisoned()) {
      for (auto& [key, url] : orders::offer_primary_images_lookup(locked.connection, context.owner, offer_ids)) {
        resolved.insert(key);
        images[key] = std::move(url);
      }
      std::vector<std::string> unresolved;
      for (const auto& id : offer_ids) {
        if (!resolved.contains(id)) unresolved.push_back(id);
      }
      if (!unresolved.empty()) {
        const WallTime now = context.clock.now_utc();
        for (auto& [id, url] : orders::offer_image_cache_get_fresh(locked.connection, context.owner, unresolved, now)) {
          // A fresh entry without a picture also stands: no request today.
          resolved.insert(id);
          if (url) images[id] = std::move(*url);
        }
      }
    }
  }

  for (const auto& id : offer_ids) {
    if (resolved.contains(id)) continue;
    std::optional<std::string> url = image_of_offer(context, id);
    {
      // The lock is taken anew for each id, after its request has ended. The put must come before
      // the move of `url` below.
      auto locked = context.database.lock();
      if (!locked.poisoned())
        orders::offer_image_cache_put(locked.connection, context.owner, id, url, context.clock.now_utc());
    }
    if (url) images[id] = std::move(*url);
  }
  // Every id has its answer now (the register's, or the request's, which
  // the image cache keeps too): the rest of the run takes it from memory.
  if (context.known_images) {
    for (const auto& id : offer_ids) {
      auto found = images.find(id);
      context.known_images->insert_or_assign(id, found == images.end() ? std::nullopt : found->second);
    }
  }
  return images;
}

}  // namespace kx::allegro
