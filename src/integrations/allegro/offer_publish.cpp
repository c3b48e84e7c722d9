// integrations/allegro/offer_publish.cpp
//
// See offer_publish.h.

#include "integrations/allegro/offer_publish.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "integrations/allegro/offer_document.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/whatwg_url.h"

namespace kx::allegro {
namespace {

using offers::OfferEditorContext;
using offers::OfferRecord;

constexpr std::string_view kPlatform = "allegro";

// Only visible ASCII and tabs: the texts of Location and Retry-After that count.
bool visible_header_text(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::optional<std::string> location_of(const HttpResponse& answer) {
  auto location = answer.header("Location");
  if (!location || location->empty() || !visible_header_text(*location)) return std::nullopt;
  return std::string(*location);
}

nlohmann::json body_or_empty(const HttpResponse& answer) {
  auto parsed = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

std::string origin_text(const ParsedUrl& url) { return std::string(url.scheme()) + "://" + url.host(); }

// An operation address relative to the API ("/sale/..."): on the API's origin.
std::string absolute_address(std::string_view api_base, const std::string& address) {
  if (!address.starts_with("/")) return address;
  auto base = parse_url(api_base);
  if (!base) return address;
  return origin_text(*base) + address;
}

std::string percent(std::string_view id) { return percent_encode_url_component(id); }

struct Loaded {
  std::string owner;
  OfferRecord offer;
  std::optional<OfferEditorContext> details;
};

Result<Loaded> load(Database& database, std::int64_t offer_id) {
  Loaded loaded;
  loaded.owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "allegro.offer.push.load"));
  loaded.offer = TRY(offers::offer_repo_get(locked.connection, loaded.owner, offer_id));
  // Details never loaded are no failure here: a change is then built from
  // the record alone.
  if (auto details = offers::offer_details_payloads_load(locked.connection, loaded.owner, offer_id))
    loaded.details = std::move(*details);
  return loaded;
}

// Runs `work` on the held connection under `lock_key`.
template <class Work>
auto locked_step(Database& database, std::string_view lock_key, Work work)
    -> decltype(work(std::declval<sqlite3*>())) {
  auto locked = TRY(db_lock_connection(database, lock_key));
  return work(locked.connection);
}

// Allegro's refusal: recorded on the offer, then the push fails with it
// (a lock that cannot be taken for the record fails it instead).
Status record_refusal(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
                      std::string_view lock_key, AppError refusal) {
  auto locked = db_lock_connection(database, lock_key);
  if (!locked) return fail(std::move(locked).error());
  (void)offers::offer_push_record_failure(locked->connection, loaded.owner, loaded.offer.id, refusal.detail,
                                          services.clock_or_system().now_utc());
  return fail(std::move(refusal));
}

std::optional<std::string> updated_at_of(const nlohmann::json& document) {
  if (document.is_object()) {
    auto found = document.find("updatedAt");
    if (found != document.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

// Reads the offer back and stores it as the offer's details; the remote
// change time read, when there is one. A failed read or mapping skips the
// store (`local_body`, when given, is then stored in its place).
Result<std::optional<std::string>> refresh(Database& database, const AllegroOfferServices& services,
                                           const Loaded& loaded, std::string_view token, std::string_view offer_id,
                                           std::string_view lock_key, const nlohmann::json* local_body,
                                           std::string_view local_lock_key) {
  const std::string account = loaded.offer.account_name.value_or("");
  auto document = allegro_offer_fetch_product_offer(services, token, offer_id);
  if (document) {
    auto model = allegro_remote_offer_to_local(loaded.owner, account, *document);
    if (!model) return std::optional<std::string>{};
    auto remote_time = updated_at_of(*document);
    TRY_STATUS(locked_step(database, lock_key, [&](sqlite3* connection) {
      return offers::offer_repo_store_details(connection, loaded.owner, loaded.offer.id, *model, *document,
                                              remote_time, false, services.clock_or_system().now_utc());
    }));
    return remote_time;
  }
  if (!local_body) return std::optional<std::string>{};
  nlohmann::json body = *local_body;
  if (body.is_object()) body["id"] = std::string(offer_id);
  auto model = allegro_offer_document_to_local(loaded.owner, account, body, std::string(offer_id));
  if (!model) return std::optional<std::string>{};
  TRY_STATUS(locked_step(database, local_lock_key, [&](sqlite3* connection) {
    return offers::offer_repo_store_details(connection, loaded.owner, loaded.offer.id, *model, body, std::nullopt,
                                            false, services.clock_or_system().now_utc());
  }));
  return std::optional<std::string>{};
}

Status record_success(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
                      std::string_view lock_key, const std::optional<std::string>& remote_time) {
  return locked_step(database, lock_key, [&](sqlite3* connection) {
    std::optional<std::string_view> time;
    if (remote_time) time = *remote_time;
    return offers::offer_push_record_success(connection, loaded.owner, loaded.offer.id, time,
                                             services.clock_or_system().now_utc());
  });
}

// ---- change --------------------------------------------------------------

Status change(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
              std::string_view token) {
  const std::string& offer_id = *loaded.offer.external_offer_id;
  const nlohmann::json body = allegro_offer_patch_body(loaded.offer, loaded.details ? &*loaded.details : nullptr);
  if (!body.is_object() || body.empty()) return record_success(database, services, loaded, "allegro.offer.patch.noop", {});
  auto request = TRY(allegro_offer_request(services, "PATCH", "/sale/product-offers/" + percent(offer_id), token,
                                           body.dump()));
  const HttpClient client = allegro_http_client();
  auto answer = allegro_send_with_retry(client, request, services.clock_or_system());
  if (!answer) return fail(AppError::marketplace_unavailable("allegro.offer.patch.send", std::move(answer).error().text));
  if (auto examined = allegro_offer_operation_wait(services, std::move(*answer), token); !examined)
    return record_refusal(database, services, loaded, "allegro.offer.patch.error_lock", std::move(examined).error());
  auto remote_time = TRY(refresh(database, services, loaded, token, offer_id, "allegro.offer.patch.refresh", nullptr, {}));
  return record_success(database, services, loaded, "allegro.offer.patch.success_lock", remote_time);
}

// ---- create --------------------------------------------------------------

// The seller's reference a create carries: the document's "external.id",
// else the SKU, else one made of the local id.
std::string create_reference(const OfferRecord& offer, const nlohmann::json& body) {
  if (body.is_object()) {
    auto external = body.find("external");
    if (external != body.end() && external->is_object()) {
      auto id = external->find("id");
      if (id != external->end() && id->is_string() && !id->get<std::string>().empty()) return id->get<std::string>();
    }
  }
  if (!offer.sku.empty()) return offer.sku;
  return "kx-offer-" + std::to_string(offer.id);
}

// The Allegro offer that a journalled create made: the seller's offers whose
// "external.id" is the reference and that no other local offer holds. None
// listed: none; more than one: a failure (which one is ours is unknown).
Result<std::optional<std::string>> resolve_listed(Database& database, const AllegroOfferServices& services,
                                                  const Loaded& loaded, std::string_view token,
                                                  std::string_view reference) {
  auto request = TRY(allegro_offer_request(
      services, "GET", "/sale/offers?external.id=" + percent(reference) + "&limit=1000", token));
  const HttpClient client = allegro_http_client();
  const nlohmann::json listing = TRY(allegro_offer_send_json(services, client, request, "allegro.offer.resolve.send",
                                                   "allegro.offer.resolve.body", "allegro.offer.resolve.response"));
  std::vector<std::string> candidates;
  const nlohmann::json* entries = listing.is_object() && listing.contains("offers") ? &listing["offers"] : nullptr;
  if (entries && entries->is_array()) {
    for (const auto& entry : *entries) {
      if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
      const nlohmann::json* external = entry.contains("external") ? &entry["external"] : nullptr;
      if (!external || !external->is_object() || !external->contains("id") || !(*external)["id"].is_string() ||
          (*external)["id"].get<std::string>() != reference)
        continue;
      candidates.push_back(entry["id"].get<std::string>());
    }
  }
  std::vector<std::string> free;
  {
    auto locked = TRY(db_lock_connection(database, "allegro.offer.resolve.lock"));
    for (const auto& id : candidates)
      if (!TRY(offers::publish_external_id_taken(locked.connection, loaded.owner, loaded.offer.id, kPlatform,
                                                 loaded.offer.account_name.value_or(""), id)))
        free.push_back(id);
  }
  if (free.empty()) return std::optional<std::string>{};
  if (free.size() > 1)
    return fail(AppError::marketplace_conflict(
        "allegro.offer.resolve.ambiguous",
        "Allegro lists " + std::to_string(free.size()) + " offers with the reference " + std::string(reference)));
  return std::optional<std::string>(free.front());
}

// Binds the offer to its Allegro id and closes the journal.
Status bind_offer(Database& database, const AllegroOfferServices& services, const Loaded& loaded, std::string_view id) {
  return locked_step(database, "allegro.offer.create.bind", [&](sqlite3* connection) -> Status {
    TRY_STATUS(offers::offer_adopt_external_id(connection, loaded.owner, loaded.offer.id, id,
                                               services.clock_or_system().now_utc()));
    return offers::publish_attempt_clear(connection, loaded.owner, loaded.offer.id);
  });
}

// A create sent once: a 429 (not taken) is sent again after Allegro's wait,
// anything else is the answer.
std::expected<HttpResponse, HttpError> send_create(const AllegroOfferServices& services, const HttpClient& client,
                                                   const HttpRequest& request) {
  for (int retries = 0;; ++retries) {
    auto answer = client.send(request);
    if (!answer || answer->status != 429 || retries >= kAllegroMaxRetries) return answer;
    services.clock_or_system().sleep_for(allegro_retry_wait(*answer, retries));
  }
}

Status create(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
              std::string_view token) {
  if (!loaded.details)
    return fail(AppError::marketplace_validation("allegro.offer.create.details", "offer draft details are missing"));
  const std::string account = loaded.offer.account_name.value_or("");
  nlohmann::json body = allegro_offer_strip_readonly(loaded.details->editable_payload);

  auto journal = TRY(locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
    return offers::publish_attempt_get(connection, loaded.owner, loaded.offer.id);
  }));
  std::string reference = journal ? journal->reference : create_reference(loaded.offer, body);
  if (journal) {
    // An earlier create whose outcome is unknown: find what it made first.
    auto listed = TRY(resolve_listed(database, services, loaded, token, reference));
    if (listed) {
      TRY_STATUS(bind_offer(database, services, loaded, *listed));
      auto remote_time = TRY(refresh(database, services, loaded, token, *listed, "allegro.offer.create.refresh",
                                     nullptr, {}));
      return record_success(database, services, loaded, "allegro.offer.create.success_lock", remote_time);
    }
    if (journal->state != "SENDING")
      return fail(AppError::marketplace_unavailable(
          "allegro.offer.create.pending",
          "Allegro accepted the offer earlier; it is not listed yet, so it is not created again"));
  }
  if (body.is_object()) {
    if (!body.contains("external") || !body["external"].is_object()) body["external"] = nlohmann::json::object();
    body["external"]["id"] = reference;
  }

  TRY_STATUS(locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
    return offers::publish_attempt_begin(connection, loaded.owner, loaded.offer.id, kPlatform, account, reference,
                                         format_rfc3339_utc(services.clock_or_system().now_utc()));
  }));
  auto request = TRY(allegro_offer_request(services, "POST", "/sale/product-offers", token, body.dump()));
  const HttpClient client = allegro_http_client();
  auto answer = send_create(services, client, request);
  // No answer: the journal stays; the next push looks for the offer first.
  if (!answer) return fail(AppError::marketplace_unavailable("allegro.offer.create.send", std::move(answer).error().text));

  if (answer->status < 200 || answer->status > 299) {
    // A 4xx made nothing; after a 5xx the outcome is unknown.
    if (answer->status < 500) {
      TRY_STATUS(locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_clear(connection, loaded.owner, loaded.offer.id);
      }));
    }
    // Outside 2xx the examination always refuses.
    auto examined = allegro_offer_operation_wait(services, std::move(*answer), token);
    if (examined) return {};
    return record_refusal(database, services, loaded, "allegro.offer.create.error_lock", std::move(examined).error());
  }

  std::optional<std::string> new_id;
  if (auto location = location_of(*answer)) new_id = allegro_offer_id_from_url(*location);
  if (!new_id) {
    const nlohmann::json reply = body_or_empty(*answer);
    if (reply.is_object() && reply.contains("id") && reply["id"].is_string() && !reply["id"].get<std::string>().empty())
      new_id = reply["id"].get<std::string>();
  }
  if (!new_id) {
    TRY_STATUS(locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
      return offers::publish_attempt_accepted(connection, loaded.owner, loaded.offer.id,
                                              format_rfc3339_utc(services.clock_or_system().now_utc()));
    }));
    return fail(AppError::marketplace_unavailable("allegro.offer.create.location",
                                                  "Allegro accepted the offer without returning its id"));
  }
  // Bound before any poll: an operation that runs out leaves the offer bound.
  TRY_STATUS(bind_offer(database, services, loaded, *new_id));
  if (auto examined = allegro_offer_operation_wait(services, std::move(*answer), token); !examined)
    return record_refusal(database, services, loaded, "allegro.offer.create.error_lock", std::move(examined).error());
  auto remote_time = TRY(refresh(database, services, loaded, token, *new_id, "allegro.offer.create.refresh", &body,
                                 "allegro.offer.create.local_refresh"));
  return record_success(database, services, loaded, "allegro.offer.create.success_lock", remote_time);
}

}  // namespace

std::chrono::seconds allegro_operation_poll_wait(const HttpResponse& answer) {
  auto header = answer.header("Retry-After");
  std::optional<std::uint64_t> seconds;
  if (header && visible_header_text(*header)) {
    std::string_view text = *header;
    if (text.starts_with("+")) text.remove_prefix(1);
    if (!text.empty()) {
      std::uint64_t value = 0;
      bool valid = true;
      for (char c : text) {
        if (c < '0' || c > '9') {
          valid = false;
          break;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          valid = false;
          break;
        }
        value = value * 10 + digit;
      }
      if (valid) seconds = value;
    }
  }
  const auto cap = static_cast<std::uint64_t>(kOperationMaxWait.count());
  if (!seconds) return kOperationDefaultWait;
  return std::chrono::seconds(static_cast<std::int64_t>(*seconds < cap ? *seconds : cap));
}

Status allegro_offer_operation_wait(const AllegroOfferServices& services, HttpResponse answer,
                                    std::string_view token) {
  for (int examined = 0;; ++examined) {
    if (examined == kOperationExaminations)
      return fail(AppError::marketplace_unavailable("allegro.offer.patch.timeout",
                                                    "Allegro is still processing the offer change"));
    if (answer.status < 200 || answer.status > 299)
      return fail(allegro_api_error("allegro.offer.patch.rejected", static_cast<std::uint16_t>(answer.status),
                                    body_or_empty(answer)));
    if (answer.status != 202) return {};
    auto location = location_of(answer);
    if (!location)
      return fail(AppError::marketplace_unavailable("allegro.offer.patch.operation_url",
                                                    "Allegro accepted the change without an operation URL"));
    const auto wait = allegro_operation_poll_wait(answer);
    if (wait.count() > 0) services.clock_or_system().sleep_for(wait);
    const std::string address = absolute_address(services.api_base, *location);
    HttpRequest poll;
    if (allegro_same_origin(services.api_base, address)) {
      poll = TRY(allegro_request("GET", address, token, services.client_identification, false));
    } else {
      // Another host never sees the account's token.
      poll.method = "GET";
      poll.url = address;
      poll.headers = {{"Accept", std::string(kAllegroMediaType)}, {"User-Agent", services.client_identification}};
    }
    const HttpClient client = allegro_http_client();
    auto polled = allegro_send_with_retry(client, poll, services.clock_or_system());
    if (!polled) return fail(AppError::marketplace_unavailable("allegro.offer.patch.poll", std::move(polled).error().text));
    answer = std::move(*polled);
  }
}

Status allegro_offer_publish(Database& database, const AllegroOfferServices& services, std::int64_t offer_id) {
  const Loaded loaded = TRY(load(database, offer_id));
  if (loaded.offer.source_platform == "manual") return {};
  if (loaded.offer.source_platform != kPlatform)
    return fail(AppError::integration("offer.push.adapter_missing", "no offer adapter for this platform"));
  if (!loaded.offer.account_name || loaded.offer.account_name->empty())
    return fail(AppError::integration("allegro.offer.account", "offer has no account"));
  const std::string token = TRY(allegro_offer_account_token(services, *loaded.offer.account_name));
  if (loaded.offer.external_offer_id) return change(database, services, loaded, token);
  return create(database, services, loaded, token);
}

}  // namespace kx::allegro
