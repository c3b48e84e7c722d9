// integrations/allegro/offer_publish.cpp
//
// See offer_publish.h.

#include "integrations/allegro/offer_publish.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "integrations/allegro/offer_document.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/paid_create.h"
#include "support/whatwg_url.h"

namespace kx::allegro {
namespace {

using offers::OfferEditorContext;
using offers::OfferRecord;

// Pushes one local offer to Allegro: an offer with an external id is changed by PATCH, one without
// is created by POST. load takes a snapshot of the record and its details, and later steps work
// from it, taking the connection lock again only for short database steps and not around a
// request. Creation runs through paid::paid_create_run with a journalled attempt, so that a create
// of unknown outcome can be looked up by its reference. Both paths share
// allegro_offer_operation_wait, refresh and record_success, and hand on the revision that was
// sent.
constexpr std::string_view kPlatform = "allegro";

// Only visible ASCII and tabs: the texts of Location and Retry-After that count.
bool visible_header_text(std::string_view text) {
  // An empty text passes; both callers test for emptiness themselves.
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// An unusable Location counts as absent: create then looks for the id in the reply body, and the
// operation wait fails for lack of an address.
std::optional<std::string> location_of(const HttpResponse& answer) {
  auto location = answer.header("Location");
  if (!location || location->empty() || !visible_header_text(*location)) return std::nullopt;
  return std::string(*location);
}

// An empty or broken body becomes {}, so an error reply that is not JSON can still be reported.
// Valid JSON of another kind, such as an array, comes back as it is, which is why create still
// tests is_object.
nlohmann::json body_or_empty(const HttpResponse& answer) {
  auto parsed = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

std::string origin_text(const ParsedUrl& url) { return std::string(url.scheme()) + "://" + url.host(); }

// An operation address relative to the API ("/sale/..."): on the API's origin.
std::string absolute_address(std::string_view api_base, const std::string& address) {
  // An address that is already absolute, or a base that cannot be parsed, is returned unchanged.
  // Otherwise only the base's scheme and host are used, so a path in api_base is not carried over.
  if (!address.starts_with("/")) return address;
  auto base = parse_url(api_base);
  if (!base) return address;
  return origin_text(*base) + address;
}

// Ids and references are put into paths and queries. A SKU such as "A&B/1" must stay one query
// value instead of starting a new parameter.
std::string percent(std::string_view id) { return percent_encode_url_component(id); }

// The snapshot one push works from. offer.revision is the revision a change closes at the end,
// even if the offer has been edited since; details stays empty when the payloads could not be
// loaded, which change accepts and create refuses.
struct Loaded {
  std::string owner;
  OfferRecord offer;
  std::optional<OfferEditorContext> details;
};

Result<Loaded> load(Database& database, std::int64_t offer_id) {
  Loaded loaded;
  loaded.owner = TRY(account_current_owner(database));
  // One lock covers both reads, so the record and its details belong to the same state of the
  // offer.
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
auto locked_step(Database& database, std::string_view lock_key, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  // The lock lives in a local and is released when work returns, so work should hold database
  // calls only, no request or sleep. The result type of work must also be able to carry the lock's
  // error.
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
                                          now_of(services.clock));
  // The result of the write above is dropped so that a failed write cannot hide Allegro's refusal.
  // Both ways out of this function are failures, and create relies on that when it calls error()
  // on the result.
  return fail(std::move(refusal));
}

std::optional<std::string> updated_at_of(const nlohmann::json& document) {
  if (document.is_object()) {
    auto found = document.find("updatedAt");
    if (found != document.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

// Reads the offer back and stores it as the offer's details (only Allegro's
// document when a change was saved after `sent_revision`); the remote change
// time read, when there is one. A failed read or mapping skips the store
// (`local_body`, when given, is then stored in its place).
Result<std::optional<std::string>> refresh(Database& database, const AllegroOfferServices& services,
                                           const Loaded& loaded, std::string_view token, std::string_view offer_id,
                                           std::string_view lock_key, const nlohmann::json* local_body,
                                           std::string_view local_lock_key, std::optional<std::int64_t> sent_revision) {
  const std::string account = loaded.offer.account_name.value_or("");
  auto document = allegro_offer_fetch_product_offer(services, token, offer_id);
  // A failed read is not passed on: Allegro has already taken the change or the create, so the
  // push goes on to record its success, only without a remote time. A failed store, by contrast,
  // does end the push.
  if (document) {
    auto model = allegro_remote_offer_to_local(loaded.owner, account, *document);
    // local_body stands in only for a failed read. A document that was read but lacks what the
    // mapping needs ends here with nothing stored.
    if (!model) return std::optional<std::string>{};
    auto remote_time = updated_at_of(*document);
    TRY_STATUS(locked_step(database, lock_key, [&](sqlite3* connection) {
      return offers::offer_push_store_read_back(connection, loaded.owner, loaded.offer.id, sent_revision, *model,
                                                *document, remote_time, now_of(services.clock));
    }));
    return remote_time;
  }
  if (!local_body) return std::optional<std::string>{};
  nlohmann::json body = *local_body;
  // The body was sent without a top-level id, so the one Allegro gave is added, on a copy because
  // the caller's document is const.
  if (body.is_object()) body["id"] = std::string(offer_id);
  auto model = allegro_offer_document_to_local(loaded.owner, account, body, std::string(offer_id));
  if (!model) return std::optional<std::string>{};
  // The stored document is the one sent, not one Allegro returned, so no remote change time goes
  // with it.
  TRY_STATUS(locked_step(database, local_lock_key, [&](sqlite3* connection) {
    return offers::offer_push_store_read_back(connection, loaded.owner, loaded.offer.id, sent_revision, *model, body,
                                              std::nullopt, now_of(services.clock));
  }));
  return std::optional<std::string>{};
}

// Closes what the push sent (the revision it loaded, or the one the create
// carried): a change saved meanwhile stays to be sent.
Status record_success(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
                      std::string_view lock_key, const std::optional<std::string>& remote_time,
                      std::optional<std::int64_t> sent_revision) {
  return locked_step(database, lock_key, [&](sqlite3* connection) {
    // The view points into remote_time, which the caller keeps alive throughout this call. Without
    // a remote time the success is still recorded.
    std::optional<std::string_view> time;
    if (remote_time) time = *remote_time;
    return offers::offer_push_record_success(connection, loaded.owner, loaded.offer.id, sent_revision, time,
                                             now_of(services.clock));
  });
}

// ---- change --------------------------------------------------------------

Status change(Database& database, const AllegroOfferServices& services, const Loaded& loaded, std::string_view token) {
  // Dereferenced without a test: allegro_offer_publish comes here only when the external id is
  // set.
  const std::string& offer_id = *loaded.offer.external_offer_id;
  const offers::OfferEditorContext* details = loaded.details ? &*loaded.details : nullptr;
  // A pause Allegro cannot make is refused, never passed over.
  if (auto refusal = allegro_offer_pause_refusal(loaded.offer, details)) return fail(std::move(*refusal));
  const nlohmann::json body = allegro_offer_patch_body(loaded.offer, details);
  const std::int64_t sent = loaded.offer.revision;
  // Nothing differs from what Allegro holds, so no request goes out and the loaded revision is
  // closed at once. Without this an edit that changes nothing on Allegro's side would send an
  // empty PATCH.
  if (!body.is_object() || body.empty())
    return record_success(database, services, loaded, "allegro.offer.patch.noop", {}, sent);
  auto request =
      TRY(allegro_offer_request(services, "PATCH", "/sale/product-offers/" + percent(offer_id), token, body.dump()));
  const HttpClient client = allegro_http_client();
  // A PATCH may be repeated because setting the same values twice leaves the same offer. The POST
  // in create has no such property and uses send_create instead.
  auto answer = allegro_send_with_retry(client, request, clock_or_system(services.clock));
  if (!answer)
    return fail(AppError::marketplace_unavailable("allegro.offer.patch.send", std::move(answer).error().text));
  // This covers the immediate refusal as well as a 202 whose operation fails later. Running out of
  // examinations or a missing operation address is an error here too, and is recorded on the offer
  // in the same way.
  if (auto examined = allegro_offer_operation_wait(services, std::move(*answer), token); !examined)
    return record_refusal(database, services, loaded, "allegro.offer.patch.error_lock", std::move(examined).error());
  // The read back comes after the wait, because a document fetched while the operation still runs
  // could show the offer before the change.
  auto remote_time =
      TRY(refresh(database, services, loaded, token, offer_id, "allegro.offer.patch.refresh", nullptr, {}, sent));
  return record_success(database, services, loaded, "allegro.offer.patch.success_lock", remote_time, sent);
}

// ---- create --------------------------------------------------------------

// The seller's reference a create carries: the document's "external.id",
// else the SKU, else one made of the local id.
std::string create_reference(const OfferRecord& offer, const nlohmann::json& body) {
  // An empty or non-text id counts as missing. With "external.id" empty and SKU "AB-1" the
  // reference is "AB-1"; with no SKU either, local offer 42 gets "kx-offer-42".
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

// The seller's offers whose "external.id" is the reference and that no
// other local offer holds: what a journalled create may have made.
Result<std::vector<std::string>> listed_with_reference(Database& database, const AllegroOfferServices& services,
                                                       const Loaded& loaded, std::string_view token,
                                                       std::string_view reference) {
  auto request = TRY(
      allegro_offer_request(services, "GET", "/sale/offers?external.id=" + percent(reference) + "&limit=1000", token));
  const HttpClient client = allegro_http_client();
  const nlohmann::json listing =
      TRY(allegro_offer_send_json(services, client, request, "allegro.offer.resolve.send", "allegro.offer.resolve.body",
                                  "allegro.offer.resolve.response"));
  std::vector<std::string> candidates;
  const nlohmann::json* entries = listing.is_object() && listing.contains("offers") ? &listing["offers"] : nullptr;
  if (entries && entries->is_array()) {
    for (const auto& entry : *entries) {
      if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
      // The query already filters by reference, but each row is tested again so that an offer with
      // another reference, or none, cannot be taken for the one created.
      if (allegro_offer_reference(entry) != reference) continue;
      candidates.push_back(entry["id"].get<std::string>());
    }
  }
  // The lock is taken only now, after the listing has arrived. If offers A and B are listed and
  // another local offer holds A, only B is left, and resolve_listed can then treat it as the one
  // made.
  std::vector<std::string> free;
  auto locked = TRY(db_lock_connection(database, "allegro.offer.resolve.lock"));
  for (const auto& id : candidates)
    if (!TRY(offers::publish_external_id_taken(locked.connection, loaded.owner, loaded.offer.id, kPlatform,
                                               loaded.offer.account_name.value_or(""), id)))
      free.push_back(id);
  return free;
}

// A create sent once: a 429 (not taken) is sent again after Allegro's wait,
// anything else is the answer.
std::expected<HttpResponse, HttpError> send_create(const AllegroOfferServices& services, const HttpClient& client,
                                                   const HttpRequest& request) {
  for (int retries = 0;; ++retries) {
    auto answer = client.send(request);
    // Only a 429 is repeated. A transport error or a 5xx may hide an offer that was created, so a
    // second POST could make a duplicate. Once the retries are used up the 429 itself is returned,
    // and road.send treats it as a refusal.
    if (!answer || answer->status != 429 || retries >= kAllegroMaxRetries) return answer;
    clock_or_system(services.clock).sleep_for(allegro_retry_wait(*answer, retries));
  }
}

// What a create made: the new offer's id and, for a create just sent, the
// answer that still has to be examined (a 202 names an operation).
struct Created {
  std::string id;
  // Empty for an offer found in the listing. road.record also uses it to decide whether the local
  // body may stand in for a failed read back.
  std::optional<HttpResponse> answer;
};

using Attempt = offers::OfferPublishAttempt;
using CreateOutcome = paid::Outcome<Created>;

// An earlier create whose outcome is unknown, looked up in the seller's
// offers by its reference: one listed offer is what it made; none is
// nothing made only once the listing has had its time; several are the
// seller's to check.
CreateOutcome resolve_listed(Database& database, const AllegroOfferServices& services, const Loaded& loaded,
                             std::string_view token, const Attempt& attempt) {
  // A listing that cannot be read gives an unknown outcome, since it proves neither that the offer
  // exists nor that it does not. The search uses the reference kept in the attempt, which may
  // differ from the one the present document would give.
  auto listed = listed_with_reference(database, services, loaded, token, attempt.reference);
  if (!listed) return CreateOutcome::unknown("the listing could not be read: " + listed.error().detail);
  if (listed->size() == 1) return CreateOutcome::of_made(Created{listed->front(), std::nullopt});
  if (listed->size() > 1) {
    CreateOutcome outcome = CreateOutcome::unknown("several listed offers");
    outcome.error = offers::publish_listing_ambiguous_error(kPlatform, attempt.reference, *listed);
    return outcome;
  }
  if (offers::publish_attempt_listing_settled(attempt, now_of(services.clock)))
    return CreateOutcome::nothing_made_quietly("Allegro does not list the offer " + attempt.reference);
  return CreateOutcome::unknown("Allegro does not list the offer " + attempt.reference + " yet");
}

Status create(Database& database, const AllegroOfferServices& services, const Loaded& loaded, std::string_view token) {
  if (!loaded.details)
    return fail(AppError::marketplace_validation("allegro.offer.create.details", "offer draft details are missing"));
  const std::string account = loaded.offer.account_name.value_or("");
  nlohmann::json body = allegro_offer_strip_readonly(loaded.details->editable_payload);
  const std::string reference = create_reference(loaded.offer, body);
  if (body.is_object()) {
    if (!body.contains("external") || !body["external"].is_object()) body["external"] = nlohmann::json::object();
    // Allegro must receive the very text the journal keeps, or a later lookup could not find the
    // offer. Other members of an existing "external" object stay; an "external" of another kind is
    // replaced, so "x" becomes {"id": "AB-1"}.
    body["external"]["id"] = reference;
  }
  // Read afresh at each use, because retries and polls can take a while between the journal steps.
  auto now = [&] { return now_of(services.clock); };

  // The steps below are handed to paid_create_run as callbacks. They capture this function's
  // locals by reference, so the road must not outlive this call.
  paid::Road<Attempt, Created, std::monostate> road;
  road.good = paid::Good::OfferCreate;
  road.platform = paid::Platform::Allegro;
  road.subject = paid::offer_subject(loaded.owner, loaded.offer.id);
  road.unresolved = [&] {
    return locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
      return offers::publish_attempt_get(connection, loaded.owner, loaded.offer.id);
    });
  };
  road.resolve = [&](const Attempt& attempt) -> Result<CreateOutcome> {
    return resolve_listed(database, services, loaded, token, attempt);
  };
  road.record = [&](const Attempt& attempt, Created made) -> Result<std::monostate> {
    // Bound before any poll: an operation that runs out leaves the offer bound.
    TRY_STATUS(locked_step(database, "allegro.offer.create.bind", [&](sqlite3* connection) {
      return offers::publish_attempt_bind(connection, loaded.owner, loaded.offer.id, made.id, now());
    }));
    if (made.answer) {
      // Only a create just sent has an answer to examine; an offer found in the listing goes
      // straight to the read back. record_refusal returns a Status, so its error is taken out and
      // wrapped again for this callback's result type.
      if (auto examined = allegro_offer_operation_wait(services, std::move(*made.answer), token); !examined)
        return fail(
            record_refusal(database, services, loaded, "allegro.offer.create.error_lock", std::move(examined).error())
                .error());
    }
    // Moving the response out of made.answer does not empty the optional, so it still tells a
    // create just sent from an offer found later. For the latter no local body is offered, since
    // the document may have changed since that create.
    auto remote_time =
        TRY(refresh(database, services, loaded, token, made.id, "allegro.offer.create.refresh",
                    made.answer ? &body : nullptr, "allegro.offer.create.local_refresh", attempt.revision));
    // The attempt's revision is closed, not the loaded one. If the create carried revision 3 and
    // the offer now stands at 5, only 3 counts as sent and the later edits remain to be pushed.
    TRY_STATUS(
        record_success(database, services, loaded, "allegro.offer.create.success_lock", remote_time, attempt.revision));
    return std::monostate{};
  };
  road.close = [&](const Attempt&) {
    return locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
      return offers::publish_attempt_clear(connection, loaded.owner, loaded.offer.id);
    });
  };
  // The entry keeps what the callbacks need from an attempt later: the reference to search for and
  // the revision the create carried.
  road.begin = [&] {
    return locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
      return offers::publish_attempt_begin(connection, loaded.owner, loaded.offer.id, kPlatform, account, reference,
                                           loaded.offer.revision, now());
    });
  };
  road.send = [&](const Attempt&) -> Result<CreateOutcome> {
    auto request = TRY(allegro_offer_request(services, "POST", "/sale/product-offers", token, body.dump()));
    const HttpClient client = allegro_http_client();
    auto answer = send_create(services, client, request);
    if (!answer) {
      // Nothing went out when no connection was made.
      if (answer.error().kind == HttpErrorKind::Connect || answer.error().kind == HttpErrorKind::Tls)
        return CreateOutcome::nothing_made(
            AppError::marketplace_unavailable("allegro.offer.create.send", std::move(answer).error().text));
      return CreateOutcome::unknown("no answer to the create: " + answer.error().text);
    }
    if (answer->status < 200 || answer->status > 299) {
      // After a 5xx Allegro may have made it; a 4xx made nothing, and is
      // recorded as Allegro's refusal.
      if (answer->status >= 500) return CreateOutcome::unknown("status=" + std::to_string(answer->status));
      // The wait is used here to turn the refusal into an error: for a status outside 2xx it
      // returns on its first pass, without sleeping or polling.
      auto examined = allegro_offer_operation_wait(services, std::move(*answer), token);
      if (examined) return CreateOutcome::unknown("a refused create examined as accepted");
      return CreateOutcome::nothing_made(
          record_refusal(database, services, loaded, "allegro.offer.create.error_lock", std::move(examined).error())
              .error());
    }
    std::optional<std::string> new_id;
    // The id is taken from the address even when that names an operation:
    // "/sale/product-offers/123/operations/9" gives "123". The reply body is consulted only when
    // Location gives nothing.
    if (auto location = location_of(*answer)) new_id = allegro_offer_id_from_url(*location);
    if (!new_id) {
      const nlohmann::json reply = body_or_empty(*answer);
      if (reply.is_object() && reply.contains("id") && reply["id"].is_string() &&
          !reply["id"].get<std::string>().empty())
        new_id = reply["id"].get<std::string>();
    }
    // The offer probably exists but cannot be bound without its id. The acceptance is journalled
    // and the outcome left unknown, so that it is looked up by reference instead of being counted
    // as not made.
    if (!new_id) {
      TRY_STATUS(locked_step(database, "allegro.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_accepted(connection, loaded.owner, loaded.offer.id, now());
      }));
      return CreateOutcome::unknown("Allegro accepted the offer without returning its id");
    }
    // A 202 is not waited for here; the answer travels with the id so that road.record can bind
    // the offer first.
    return CreateOutcome::of_made(Created{*new_id, std::move(*answer)});
  };
  TRY(paid::paid_create_run(road));
  return {};
}

}  // namespace

// Only whole seconds are understood. "5" and "+5" give 5 and "0" gives no wait, while a date, a
// fraction or a trailing space gives the default wait.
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
        // Tested before multiplying, so the value cannot wrap round. With 1844674407370955161 read
        // so far, a next digit 5 just fits into 64 bits and a 6 is refused; a number too large in
        // this way gives the default wait, not the cap.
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
  // The comparison is made on unsigned values before the cast, so a number beyond the signed range
  // is cut to the cap and cannot turn negative.
  return std::chrono::seconds(static_cast<std::int64_t>(*seconds < cap ? *seconds : cap));
}

Status allegro_offer_operation_wait(const AllegroOfferServices& services, HttpResponse answer, std::string_view token) {
  // The answer passed in counts as the first examination. With a limit of 3, that answer and two
  // polled ones are examined before the timeout.
  for (int examined = 0;; ++examined) {
    if (examined == kOperationExaminations)
      return fail(AppError::marketplace_unavailable("allegro.offer.patch.timeout",
                                                    "Allegro is still processing the offer change"));
    if (answer.status < 200 || answer.status > 299)
      return fail(allegro_api_error("allegro.offer.patch.rejected", static_cast<std::uint16_t>(answer.status),
                                    body_or_empty(answer)));
    // Any other 2xx means the work is finished; only 202 leads to another round.
    if (answer.status != 202) return {};
    // Taken from the newest answer in each round, so a polled 202 must name its operation again,
    // and one that does not ends the wait with an error.
    auto location = location_of(answer);
    if (!location)
      return fail(AppError::marketplace_unavailable("allegro.offer.patch.operation_url",
                                                    "Allegro accepted the change without an operation URL"));
    const auto wait = allegro_operation_poll_wait(answer);
    // The sleep comes before the poll, at the pace the answer asked for; a wait of zero polls at
    // once.
    if (wait.count() > 0) clock_or_system(services.clock).sleep_for(wait);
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
    auto polled = allegro_send_with_retry(client, poll, clock_or_system(services.clock));
    if (!polled)
      return fail(AppError::marketplace_unavailable("allegro.offer.patch.poll", std::move(polled).error().text));
    answer = std::move(*polled);
  }
}

Status allegro_offer_publish(Database& database, const AllegroOfferServices& services, std::int64_t offer_id) {
  const Loaded loaded = TRY(load(database, offer_id));
  // A manual offer has no marketplace behind it, so the push succeeds without a token or a
  // request. This test must stay ahead of the platform test, which would reject it.
  if (loaded.offer.source_platform == "manual") return {};
  if (loaded.offer.source_platform != kPlatform)
    return fail(AppError::integration("offer.push.adapter_missing", "no offer adapter for this platform"));
  if (!loaded.offer.account_name || loaded.offer.account_name->empty())
    return fail(AppError::integration("allegro.offer.account", "offer has no account"));
  const std::string token = TRY(allegro_offer_account_token(services, *loaded.offer.account_name));
  // The external id alone picks the path. An offer that has one cannot reach create, so this push
  // cannot make a second offer for it.
  if (loaded.offer.external_offer_id) return change(database, services, loaded, token);
  return create(database, services, loaded, token);
}

}  // namespace kx::allegro
