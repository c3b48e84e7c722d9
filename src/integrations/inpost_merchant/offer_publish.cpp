// integrations/inpost_merchant/offer_publish.cpp
//
// See offer_publish.h.

#include "integrations/inpost_merchant/offer_publish.h"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/inpost_merchant/offers.h"
#include "platform/uuid.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/values.h"
#include "support/log.h"
#include "support/paid_create.h"
#include "support/text_helpers.h"

namespace kx::inpost_merchant {
namespace {

// The platform name stored with the create journal entry and passed to the taken-id check and the
// ambiguous-listing error. A journal entry begun under one value is looked up with the same one,
// so changing it affects rows already stored.
constexpr std::string_view kPlatform = "inpost_merchant";

// One top-level part of an offer document and the rule for sending it. The table in sections()
// drives both the create body and the patch, so a rule changed there changes both.
struct Section {
  std::string_view name;
  bool unchanged;  // sent as it is
  // The keys that survive when the section is projected; left empty, and not read, when
  // `unchanged` is set.
  std::vector<std::string_view> keep;
};

// The table is built once and lives until the program ends, so the returned reference stays valid.
// The array size is part of the type: a tenth section needs the 9 changed here and in the
// signature.
const std::array<Section, 9>& sections() {
  static const std::array<Section, 9> kSections = {{
      {"externalId", true, {}},
      {"product",
       false,
       {"name", "description", "brand", "categoryId", "attributes", "model", "superModel", "sku",
        "manufacturerProductNumber", "ean", "dimension"}},
      {"stock", false, {"quantity", "unit"}},
      {"price", false, {"grossPrice", "deposits", "taxRateInfo"}},
      {"gpsr",
       false,
       {"manuals", "manufacturer", "doesNotRequireGpsrInfo", "safetyInformation", "batchNumber", "ceMarking"}},
      {"shippingTime", true, {}},
      {"affiliationProductUrl", true, {}},
      {"images", false, {"fileName", "fileUrl", "priority"}},
      {"postSale", true, {}},
  }};
  return kSections;
}

// Takes the value by copy, so cutting it down leaves the caller's document as it was. For "stock",
// {"quantity": 5, "unit": "A", "other": 1} becomes {"quantity": 5, "unit": "A"}. A value of
// another JSON type than the section expects passes through untouched, which is how a null stays a
// null in a patch.
nlohmann::json project(const Section& section, nlohmann::json value) {
  if (section.unchanged) return value;
  // Images are the one section held as a list, so the kept keys apply to each element and not to
  // the value itself. Elements that are not objects stay in the list as they are.
  if (section.name == "images") {
    if (value.is_array())
      for (auto& element : value)
        if (element.is_object()) kx::json::json_object_retain_keys(element, section.keep);
    return value;
  }
  if (value.is_object()) kx::json::json_object_retain_keys(value, section.keep);
  return value;
}

// Null means that the key is absent or that the document is no object. A key holding JSON null
// still gives a pointer, and the patch relies on that difference. The pointer leads into
// `document` and is good only while that document lives unchanged.
const nlohmann::json* member(const nlohmann::json& document, std::string_view name) {
  if (!document.is_object()) return nullptr;
  auto found = document.find(name);
  return found == document.end() ? nullptr : &*found;
}

// Absent, null and non-string values all come back as nullopt, so callers can compare the result
// with a literal and get false for each of them.
std::optional<std::string> text_member(const nlohmann::json& document, std::string_view name) {
  const nlohmann::json* value = member(document, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Parsing without exceptions yields a discarded value for an empty or malformed body, and that
// becomes {}. Valid JSON of another kind, such as an array, is kept, so readers still check for an
// object through member().
nlohmann::json body_or_empty(std::string_view body) {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// Looks for a top-level "commandId" first, then for "id" inside "command". A value that is not a
// string counts as no command, and wait_command then has nothing to wait for.
std::optional<std::string> command_id_of(const nlohmann::json& answer) {
  if (auto id = text_member(answer, "commandId")) return id;
  if (!answer.is_object()) return std::nullopt;
  const nlohmann::json* at = answer.contains(nlohmann::json::json_pointer("/command/id"))
                                 ? &answer.at(nlohmann::json::json_pointer("/command/id"))
                                 : nullptr;
  if (at && at->is_string()) return at->get<std::string>();
  return std::nullopt;
}

// The organisation is percent-encoded because it becomes one path segment: a slash or question
// mark in it would otherwise change the URL.
std::string offers_url(std::string_view base, std::string_view organisation) {
  return std::string(base) + "/v1/organizations/" + percent_encode_url_component(organisation) + "/offers";
}

// Runs `work` on the locked connection and lets go of the lock on return, so `work` must not send
// requests, sleep or keep the connection. The return type is spelled out from `work` because the
// body has two returns, the early one in TRY and the result of `work`, which must agree on one
// type.
template <class Work>
auto locked_step(Database& database, std::string_view lock_key, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  auto locked = TRY(db_lock_connection(database, lock_key));
  return work(locked.connection);
}

// An answer that did arrive, whatever its status. A refusal by the platform is therefore a Reply
// with ok() false, while a failed transfer is an error of send().
struct Reply {
  long status = 0;
  nlohmann::json body;
  bool ok() const { return status >= 200 && status <= 299; }
};

// One request with the token; the answer read as JSON (unreadable: {}).
Result<Reply> send(std::string method, std::string url, std::string_view token,
                   std::optional<std::string_view> content_type, std::string body, std::string_view send_event) {
  const HttpClient client = TRY(integration_http_client());
  HttpRequest request{std::move(method), std::move(url),
                      TRY(integration_http_headers(token, "application/json", content_type, std::nullopt)),
                      std::move(body)};
  auto answer = client.send(request);
  // Only a transfer that failed becomes an error here. Callers must test ok() themselves, since
  // each of them names its own event for a refused request.
  if (!answer) return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, send_event, answer.error()));
  return Reply{answer->status, body_or_empty(answer->body)};
}

// An answer without a command id counts as finished work and succeeds at once. Otherwise the
// injected wait is used if there is one, else the polling below.
Status wait_command(const OfferPublishServices& services, std::string_view organisation, const nlohmann::json& answer,
                    std::string_view token) {
  auto command = command_id_of(answer);
  if (!command) return {};
  if (services.command_wait) return services.command_wait(organisation, *command, token);
  return inpost_merchant_publish_command_wait(services, organisation, *command, token);
}

// A fresh UUID for each form makes it practically impossible for the image bytes to contain the
// boundary, which would end the part early.
Result<std::string> multipart_boundary() { return "kartonix-" + TRY(uuid_v4_text()); }

// A quoted-string parameter value: quotes, backslashes and line breaks left out.
std::string quoted_parameter(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"' && c != '\\' && c != '\r' && c != '\n') out += c;
  return out;
}

// The state of one push: loaded once by inpost_merchant_offer_publish, then read by either
// change() or create(). It holds references to the database and the services, so it must not
// outlive the call that built it.
struct Push {
  Database& database;
  const OfferPublishServices& services;
  std::string owner;
  // The offer as it was when the push loaded it, with its stored and its edited document. It is
  // not reloaded during the push, so its revision stays the one that was sent even if the seller
  // saves again meanwhile.
  offers::OfferEditorContext details;
  std::string organisation;
  std::string token;

  const offers::OfferRecord& offer() const { return details.offer; }

  // Writes the failure to the offer and hands the same error back; it has no successful return. A
  // failure to write is ignored so that the platform's reason still reaches the caller, but if the
  // lock cannot be had, the lock's error is returned instead.
  Status refusal(std::string_view lock_key, AppError error) {
    auto locked = db_lock_connection(database, lock_key);
    if (!locked) return fail(std::move(locked).error());
    (void)offers::offer_push_record_failure(locked->connection, owner, offer().id, error.detail,
                                            now_of(services.clock));
    return fail(std::move(error));
  }

  // Reads the offer back and stores it (only the platform's document when a
  // change was saved after `sent_revision`); the platform's change time read.
  Result<std::optional<std::string>> refresh(const std::string& platform_id,
                                             std::optional<std::int64_t> sent_revision) {
    auto reply = TRY(send("GET", inpost_merchant_offer_url(services.api_base, organisation, platform_id), token,
                          std::nullopt, {}, "inpost_merchant.offer.refresh.send"));
    if (!reply.ok())
      return fail(inpost_merchant_http_error("inpost_merchant.offer.refresh.response",
                                             static_cast<std::uint16_t>(reply.status), reply.body));
    // The offer may come wrapped in "offer" or as the whole answer. Both the unwrapped document
    // and the full answer go to the model conversion.
    nlohmann::json document = member(reply.body, "offer") ? reply.body["offer"] : reply.body;
    // The images are completed before the conversion and the store, so both work from the same
    // completed document.
    if (services.fetch_attachments)
      document = services.fetch_attachments(organisation, platform_id, token, std::move(document));
    auto model = inpost_merchant_offer_to_model(owner, organisation, document, reply.body, platform_id);
    // An answer that gives no model is not stored, and the push still goes on to its success, only
    // without a change time of the platform.
    if (!model) return std::optional<std::string>{};
    auto remote_time = text_member(document, "updatedAt");
    TRY_STATUS(locked_step(database, "inpost_merchant.offer.refresh.store", [&](sqlite3* connection) {
      return offers::offer_push_store_read_back(connection, owner, offer().id, sent_revision, *model, document,
                                                remote_time, now_of(services.clock));
    }));
    return remote_time;
  }

  // The queued images, the read-back and the success of what the push sent
  // (the revision it loaded, or the one the create carried).
  Status finish(const std::string& platform_id, std::string_view success_key,
                std::optional<std::int64_t> sent_revision) {
    // The upload comes before the read-back so that the document read can already carry the new
    // images. Failed images do not fail the push; their number is kept for the note written below.
    const std::size_t pending =
        offer_pending_images_upload(database, services, owner, offer().id, organisation, platform_id, token);
    auto remote_time = TRY(refresh(platform_id, sent_revision));
    return locked_step(database, success_key, [&](sqlite3* connection) -> Status {
      // This view points into `remote_time`, which outlives the locked step. It stays empty when
      // the document had no "updatedAt".
      std::optional<std::string_view> time;
      if (remote_time) time = *remote_time;
      TRY_STATUS(offers::offer_push_record_success(connection, owner, offer().id, sent_revision, time,
                                                   now_of(services.clock)));
      // The success stands; a note that cannot be written is only logged.
      if (auto noted = offers::publish_images_pending_note(connection, owner, offer().id, pending); !noted)
        app_log("WARN", "offers.transfer", "pending_images_note_failed offer_id=" + std::to_string(offer().id));
      return {};
    });
  }

  // Ties the platform's id to the local offer. On the create path this runs before finish(), so a
  // failed image upload, read-back or success write leaves an offer that is already bound, and the
  // next push takes the change path.
  Status bind_offer(const std::string& platform_id) {
    return locked_step(database, "inpost_merchant.offer.create.bind", [&](sqlite3* connection) {
      return offers::publish_attempt_bind(connection, owner, offer().id, platform_id, now_of(services.clock));
    });
  }

  // Gives a predicate that takes the lock anew for each id asked about, so no lock is held while
  // pages are fetched. It captures this Push and must not outlive it. A failed lookup also answers
  // true: binding an offer that belongs to another local offer would be worse than leaving the
  // create unresolved.
  std::function<bool(const std::string&)> taken_check() {
    return [this](const std::string& id) {
      auto locked = db_lock_connection(database, "inpost_merchant.offer.create.resolve_lock");
      if (!locked) return true;  // unknown: not ours to take
      auto taken =
          offers::publish_external_id_taken(locked->connection, owner, offer().id, kPlatform, organisation, id);
      return !taken || *taken;
    };
  }

  // Updates an offer the platform already has: first the patch, then a close or reopen, then the
  // common finish. Each of the first two is skipped when it has nothing to do, so an unchanged
  // offer still gets its images uploaded and is read back.
  Status change() {
    const std::string platform_id = *offer().external_offer_id;
    const std::string url = inpost_merchant_offer_url(services.api_base, organisation, platform_id);
    const nlohmann::json patch = inpost_merchant_offer_patch_body(details.source_payload, details.editable_payload);
    if (!patch.empty()) {
      auto reply = TRY(
          send("PATCH", url, token, "application/merge-patch+json", patch.dump(), "inpost_merchant.offer.patch.send"));
      if (!reply.ok())
        return refusal("inpost_merchant.offer.patch.error",
                       inpost_merchant_http_error("inpost_merchant.offer.patch.response",
                                                  static_cast<std::uint16_t>(reply.status), reply.body));
    }
    // The platform's status comes from the stored document, not from a fresh read. If it is
    // missing, none of the comparisons below match and no action is sent.
    const auto platform_status = text_member(details.source_payload, "status");
    std::optional<std::string_view> action;
    if (offer().status == offers::OfferStatus::Active && platform_status == "CLOSED") action = "reopen";
    // Only the three statuses named here lead to a close. An ended offer whose stored status is
    // already "CLOSED" sends nothing.
    if (offer().status == offers::OfferStatus::Ended &&
        (platform_status == "PUBLISHED" || platform_status == "SOLDOUT" || platform_status == "PENDING"))
      action = "close";
    // A refusal here is returned without being written to the offer, unlike one of the patch
    // above.
    if (action) {
      auto reply = TRY(
          send("POST", url + "/" + std::string(*action), token, std::nullopt, {}, "inpost_merchant.offer.status.send"));
      if (!reply.ok())
        return fail(inpost_merchant_http_error("inpost_merchant.offer.status.response",
                                               static_cast<std::uint16_t>(reply.status), reply.body));
      // The close or reopen may run as a command, so its end is awaited before the read-back;
      // otherwise the old status could be stored again.
      TRY_STATUS(wait_command(services, organisation, reply.body, token));
    }
    return finish(platform_id, "inpost_merchant.offer.patch.success", offer().revision);
  }

  // The organisation's offers whose "externalId" is the reference and that
  // no other local offer holds, over every page the resolution reads.
  Result<std::vector<std::string>> listed_with_reference(const std::string& reference) {
    // Collects every match instead of stopping at the first, because resolve_listed must tell one
    // match from several.
    std::vector<std::string> found;
    const auto taken = taken_check();
    std::size_t offset = 0;
    for (int page = 0; page < kResolvePages; ++page) {
      const std::string url = offers_url(services.api_base, organisation) +
                              "?limit=" + std::to_string(kResolvePageSize) + "&offset=" + std::to_string(offset);
      auto reply = TRY(send("GET", url, token, std::nullopt, {}, "inpost_merchant.offer.create.resolve.send"));
      if (!reply.ok())
        return fail(inpost_merchant_http_error("inpost_merchant.offer.create.resolve.response",
                                               static_cast<std::uint16_t>(reply.status), reply.body));
      const nlohmann::json* data = member(reply.body, "data");
      // Without a list in the answer the search ends with what earlier pages gave; a refused
      // request, in contrast, fails the whole search.
      if (!data || !data->is_array()) break;
      for (const auto& element : *data) {
        // Indexing a const JSON object with a missing key is undefined, so "offer" is read only
        // after member() has found it.
        const nlohmann::json& listed = member(element, "offer") ? element["offer"] : element;
        auto id = text_member(listed, "id");
        if (id && text_member(listed, "externalId") == reference && !taken(*id)) found.push_back(*id);
      }
      // The offset moves by the number of entries received. Pages of 30, 30 and 12 are read at
      // offsets 0, 30 and 60, and the 12 ends the search because it is below the page size. At
      // most 20 pages of 30, so 600 offers, are looked at.
      offset += data->size();
      if (data->size() < static_cast<std::size_t>(kResolvePageSize)) break;
    }
    return found;
  }

  using Attempt = offers::OfferPublishAttempt;
  using CreateOutcome = paid::Outcome<std::string>;

  // What a journalled create made, by the organisation's offer list: one
  // listed offer is it; none is nothing made only once the listing has had
  // its time; several are the seller's to check.
  CreateOutcome resolve_listed(const std::string& reference, const Attempt* attempt) {
    auto listed = listed_with_reference(reference);
    // A list that cannot be read says nothing about the create, so the outcome stays unknown and
    // is not taken as a sign that no offer exists.
    if (!listed) return CreateOutcome::unknown("the offer list could not be read: " + listed.error().detail);
    if (listed->size() == 1) return CreateOutcome::of_made(listed->front());
    if (listed->size() > 1) {
      CreateOutcome outcome = CreateOutcome::unknown("several listed offers");
      // The error that names the candidates replaces the general one, so the seller can see which
      // listed offers share the reference.
      outcome.error = offers::publish_listing_ambiguous_error(kPlatform, reference, *listed);
      return outcome;
    }
    // Without an attempt, as when the call comes right after the create, an empty listing is never
    // taken as proof that nothing was made. Only a journalled attempt can have waited long enough
    // for that.
    if (attempt && offers::publish_attempt_listing_settled(*attempt, now_of(services.clock)))
      return CreateOutcome::nothing_made_quietly("InPost does not list the offer " + reference);
    return CreateOutcome::unknown("InPost does not list the offer " + reference + " yet");
  }

  // Sets up the steps that paid_create_run puts in order. The callbacks capture `body`,
  // `reference` and this Push by reference, so the road must not be used after this function
  // returns.
  Status create() {
    nlohmann::json body = inpost_merchant_offer_create_body(details.editable_payload);
    std::string reference;
    // The edited document's own "externalId" wins if it is a non-empty string; then the SKU, then
    // the local id. An offer with id 42 and neither of the others gets "kx-offer-42".
    if (auto own = text_member(body, "externalId"); own && !own->empty()) {
      reference = *own;
    } else {
      reference = offer().sku.empty() ? "kx-offer-" + std::to_string(offer().id) : offer().sku;
    }
    // The body must carry exactly the reference written to the journal, because a later push can
    // find the offer in the list only by that value.
    body["externalId"] = reference;

    paid::Road<Attempt, std::string, std::monostate> road;
    road.good = paid::Good::OfferCreate;
    road.platform = paid::Platform::InpostMerchant;
    road.subject = paid::offer_subject(owner, offer().id);
    road.unresolved = [&] {
      return locked_step(database, "inpost_merchant.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_get(connection, owner, offer().id);
      });
    };
    // Searches with the reference of the journalled attempt and not with the current one: the
    // seller may have changed the SKU or the document since that create went out.
    road.resolve = [&](const Attempt& attempt) -> Result<CreateOutcome> {
      return resolve_listed(attempt.reference, &attempt);
    };
    // Used with the attempt's revision and not the loaded one. If a create carried revision 3 and
    // the offer is at revision 5 when it is resolved, only revision 3 is reported as sent.
    road.record = [&](const Attempt& attempt, std::string platform_id) -> Result<std::monostate> {
      TRY_STATUS(bind_offer(platform_id));
      TRY_STATUS(finish(platform_id, "inpost_merchant.offer.create.success", attempt.revision));
      return std::monostate{};
    };
    road.close = [&](const Attempt&) {
      return locked_step(database, "inpost_merchant.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_clear(connection, owner, offer().id);
      });
    };
    // Journals the reference and the revision in a locked step of its own, so the row is already
    // stored when the request leaves and the lock is free while it runs.
    road.begin = [&] {
      return locked_step(database, "inpost_merchant.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_begin(connection, owner, offer().id, kPlatform, organisation, reference,
                                             offer().revision, now_of(services.clock));
      });
    };
    road.send = [&](const Attempt&) -> Result<CreateOutcome> {
      // This request does not go through send() because the kind of transfer error matters here: a
      // failed connection proves nothing was created, while a lost answer does not.
      const HttpClient client = TRY(integration_http_client());
      HttpRequest request{"POST", offers_url(services.api_base, organisation),
                          TRY(integration_http_headers(token, "application/json", "application/json", std::nullopt)),
                          body.dump()};
      auto answer = client.send(request);
      if (!answer) {
        // Nothing went out when no connection was made.
        if (answer.error().kind == HttpErrorKind::Connect || answer.error().kind == HttpErrorKind::Tls)
          return CreateOutcome::nothing_made(app_error_from_http(AppErrorKey::MarketplaceUnavailable,
                                                                 "inpost_merchant.offer.create.send", answer.error()));
        // The request may have reached the platform before the transfer broke, so the create
        // counts as unresolved and must be looked up before another one is sent.
        return CreateOutcome::unknown("no answer to the create: " + answer.error().text);
      }
      const Reply reply{answer->status, body_or_empty(answer->body)};
      if (!reply.ok()) {
        // After a 5xx the platform may have made it; a 4xx made nothing and
        // is recorded as the platform's refusal.
        if (reply.status >= 500) return CreateOutcome::unknown("status=" + std::to_string(reply.status));
        return CreateOutcome::nothing_made(
            refusal("inpost_merchant.offer.create.error",
                    inpost_merchant_http_error("inpost_merchant.offer.create.response",
                                               static_cast<std::uint16_t>(reply.status), reply.body))
                .error());
      }
      // The acceptance is journalled before the wait, so the row shows that the platform took the
      // create even if the process ends during the polling.
      TRY_STATUS(locked_step(database, "inpost_merchant.offer.create.journal", [&](sqlite3* connection) {
        return offers::publish_attempt_accepted(connection, owner, offer().id, now_of(services.clock));
      }));
      if (auto waited = wait_command(services, organisation, reply.body, token); !waited) {
        // A command the platform failed made no offer; one still running did.
        if (waited.error().event == "inpost_merchant.offer.command.failed")
          return CreateOutcome::nothing_made(std::move(waited).error());
        return CreateOutcome::unknown("the create's command did not end: " + waited.error().detail);
      }
      // "offerId" is preferred, and "id" is read only when that key is absent. If the value found
      // is not a usable string, the offer is looked up in the list.
      const nlohmann::json* named = member(reply.body, "offerId");
      if (!named) named = member(reply.body, "id");
      if (named && named->is_string() && !named->get<std::string>().empty())
        return CreateOutcome::of_made(named->get<std::string>());
      // Made, its id to be found in the list (which may not show it yet).
      return resolve_listed(reference, nullptr);
    };
    TRY(paid::paid_create_run(road));
    return {};
  }
};

}  // namespace

// Walks the section table and not the document, so keys the table does not know never reach the
// platform. Sections that are absent or null are left out, since a create has nothing to remove.
nlohmann::json inpost_merchant_offer_create_body(const nlohmann::json& pending) {
  nlohmann::json body = nlohmann::json::object();
  for (const auto& section : sections()) {
    const nlohmann::json* value = member(pending, section.name);
    if (value && !value->is_null()) body[std::string(section.name)] = project(section, *value);
  }
  return body;
}

// Compares section by section and resends a changed section in its projected form. With only the
// quantity edited from 5 to 3, the patch is {"stock": {"quantity": 3, ...}} and the other sections
// are missing from it. An empty object means that no request is needed, and change() then skips
// the PATCH.
nlohmann::json inpost_merchant_offer_patch_body(const nlohmann::json& source, const nlohmann::json& pending) {
  nlohmann::json patch = nlohmann::json::object();
  for (const auto& section : sections()) {
    const nlohmann::json* before = member(source, section.name);
    const nlohmann::json* after = member(pending, section.name);
    if (!before && !after) continue;
    if (before && after && kx::json::same_json_value(*before, *after)) continue;
    // The stored "externalId" is what ties the platform's offer to its reference, so an edit from
    // "A1" to "B2" sends nothing. If none was stored, the edited one is sent.
    if (section.name == "externalId" && before && before->is_string() && !before->get<std::string>().empty()) continue;
    // In a JSON merge patch a null deletes the member, while a member left out stays as it is. A
    // section gone from the edited document must therefore be sent as an explicit null.
    patch[std::string(section.name)] = after ? project(section, *after) : nlohmann::json(nullptr);
  }
  return patch;
}

// Returns the first match in list order and stops reading there, so several offers with the same
// reference are not told apart, as they are in resolve_listed.
Result<std::string> inpost_merchant_offer_id_resolve(const OfferPublishServices& services,
                                                     std::string_view organisation, std::string_view token,
                                                     const std::optional<std::string>& external_id,
                                                     const std::function<bool(const std::string&)>& taken) {
  if (!external_id)
    return fail(AppError::marketplace_unavailable("inpost_merchant.offer.create.no_id",
                                                  "InPost created the offer but returned no identifier"));
  // Shared by the three ways the search can end without a match: a page without entries, a page
  // below the full size, and the page limit.
  auto unresolved = [] {
    return fail(AppError::marketplace_unavailable("inpost_merchant.offer.create.unresolved",
                                                  "InPost created the offer but its identifier could not be resolved"));
  };
  std::size_t offset = 0;
  for (int page = 0; page < kResolvePages; ++page) {
    const std::string url = offers_url(services.api_base, organisation) + "?limit=" + std::to_string(kResolvePageSize) +
                            "&offset=" + std::to_string(offset);
    auto reply = TRY(send("GET", url, token, std::nullopt, {}, "inpost_merchant.offer.create.resolve.send"));
    if (!reply.ok())
      return fail(inpost_merchant_http_error("inpost_merchant.offer.create.resolve.response",
                                             static_cast<std::uint16_t>(reply.status), reply.body));
    const nlohmann::json* data = member(reply.body, "data");
    if (!data || !data->is_array() || data->empty()) return unresolved();
    for (const auto& element : *data) {
      const nlohmann::json& offer = member(element, "offer") ? element["offer"] : element;
      auto id = text_member(offer, "id");
      // `external_id` is known to be set here, so a listed offer without an "externalId" cannot
      // match. `taken` comes last and is asked only about offers that match; an empty function
      // passes none over.
      if (text_member(offer, "externalId") == external_id && id && !(taken && taken(*id))) return *id;
    }
    offset += data->size();
    if (data->size() < static_cast<std::size_t>(kResolvePageSize)) return unresolved();
  }
  return unresolved();
}

Status inpost_merchant_publish_command_wait(const OfferPublishServices& services, std::string_view organisation,
                                            std::string_view command_id, std::string_view token) {
  const std::string url = std::string(services.api_base) + "/v1/organizations/" +
                          percent_encode_url_component(organisation) + "/offers/commands/" +
                          percent_encode_url_component(command_id);
  // Each round ends with a pause, so 20 rounds spend 15 seconds sleeping, plus the time of the
  // requests. A request that fails or is refused ends the wait at once and is not tried again.
  for (int poll = 0; poll < kCommandPolls; ++poll) {
    auto reply = TRY(send("GET", url, token, std::nullopt, {}, "inpost_merchant.offer.command.send"));
    if (!reply.ok())
      return fail(inpost_merchant_http_error("inpost_merchant.offer.command.response",
                                             static_cast<std::uint16_t>(reply.status), reply.body));
    auto status = text_member(reply.body, "status");
    // The nested "status" is read only when there is no top-level string. A status in neither
    // place, or one not named below, counts as still running.
    if (!status && reply.body.is_object() && reply.body.contains(nlohmann::json::json_pointer("/command/status")) &&
        reply.body.at(nlohmann::json::json_pointer("/command/status")).is_string())
      status = reply.body.at(nlohmann::json::json_pointer("/command/status")).get<std::string>();
    if (status == "COMPLETED" || status == "SUCCESS" || status == "DONE") return {};
    if (status == "FAILED" || status == "FAILURE" || status == "ERROR")
      return fail(app_error_new(AppErrorKey::MarketplaceValidation, "inpost_merchant.offer.command.failed",
                                inpost_merchant_error_message(reply.body)));
    // Sleeps on the services' clock when one is given, so a substituted clock decides how the
    // pause passes.
    clock_or_system(services.clock).sleep_for(kCommandPollPause);
  }
  return fail(AppError::marketplace_unavailable("inpost_merchant.offer.command.timeout",
                                                "InPost is still processing the image"));
}

// Works in three steps: post the form, wait for the command, then read the attachment list, since
// the address is taken from there and not from the upload's answer. The file name is the only link
// between the upload and its list entry.
Result<std::string> inpost_merchant_publish_upload_image(const OfferPublishServices& services,
                                                         std::string_view organisation,
                                                         std::string_view platform_offer_id, std::string_view token,
                                                         const OfferImage& image, std::string_view file_name) {
  const std::string attachments =
      inpost_merchant_offer_url(services.api_base, organisation, platform_offer_id) + "/attachments";
  const std::string boundary = TRY(multipart_boundary());
  // The blank line ends the part's headers, the image bytes follow unaltered, and the boundary
  // with two trailing dashes closes the form. The file name and content type are stripped of
  // quotes and line breaks so that they cannot end a header early.
  std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     quoted_parameter(file_name) + "\"\r\nContent-Type: " + quoted_parameter(image.content_type) +
                     "\r\n\r\n" + image.bytes + "\r\n--" + boundary + "--\r\n";
  const HttpClient client = TRY(integration_http_client());
  HttpRequest request{"POST", attachments + "?attachmentType=IMAGE",
                      TRY(integration_http_headers(token, "application/json",
                                                   "multipart/form-data; boundary=" + boundary, std::nullopt)),
                      std::move(form)};
  auto answer = client.send(request);
  if (!answer)
    return fail(
        app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.image.send", answer.error()));
  const nlohmann::json reply = body_or_empty(answer->body);
  if (answer->status < 200 || answer->status > 299)
    return fail(inpost_merchant_http_error("inpost_merchant.offer.image.response",
                                           static_cast<std::uint16_t>(answer->status), reply));
  // The list is read only after the command has ended, because an image still being processed may
  // not show there yet.
  TRY_STATUS(wait_command(services, organisation, reply, token));
  auto listed = TRY(send("GET", attachments + "?limit=30&offset=0&attachmentType=IMAGE", token, std::nullopt, {},
                         "inpost_merchant.offer.attachments.send"));
  if (!listed.ok())
    return fail(inpost_merchant_http_error("inpost_merchant.offer.attachments.response",
                                           static_cast<std::uint16_t>(listed.status), listed.body));
  const nlohmann::json* data = member(listed.body, "data");
  if (data && data->is_array()) {
    for (const auto& element : *data) {
      if (!element.is_object()) continue;
      auto name = text_member(element, "fileName");
      // "name" stands in only when the "fileName" key is missing altogether; an entry whose
      // "fileName" is not a string is passed over.
      if (!member(element, "fileName")) name = text_member(element, "name");
      if (!name || *name != file_name) continue;
      if (auto url = text_member(element, "url")) return *url;
      if (auto url = text_member(element, "fileUrl")) return *url;
      // The first entry with the right name decides. If it has no address under either key, the
      // search stops and the upload is reported as failed.
      break;
    }
  }
  return fail(
      AppError::marketplace_unavailable("inpost_merchant.offer.image.url", "uploaded image URL was not returned"));
}

std::size_t offer_pending_images_upload(Database& database, const OfferPublishServices& services,
                                        std::string_view owner, std::int64_t offer_id, std::string_view organisation,
                                        std::string_view platform_offer_id, std::string_view token) {
  // The queue is copied out in a block of its own so that the lock is released before the first
  // download. If the queue cannot be read, no image is tried and the result is 0.
  std::vector<std::string> queued;
  {
    auto locked = db_lock_connection(database, "inpost_merchant.offer.pending_images.load");
    if (!locked) return 0;
    auto listed = offers::offer_pending_images_list(locked->connection, owner, offer_id);
    if (!listed) return 0;
    queued = std::move(*listed);
  }
  if (queued.empty()) return 0;
  std::vector<std::string> failed;
  for (std::size_t index = 0; index < queued.size(); ++index) {
    const std::string& url = queued[index];
    const std::string file_name = image_file_name_from_url(url, index);
    // The lambda gives TRY a function to return from, so a failed download ends only this image
    // and the loop goes on to the next.
    Result<std::string> uploaded = [&]() -> Result<std::string> {
      if (!services.download_image)
        return fail(
            AppError::integration("inpost_merchant.offer.pending_images.download", "image download is not available"));
      const OfferImage image = TRY(services.download_image(url));
      if (services.upload_image)
        return services.upload_image(offer_id, organisation, platform_offer_id, token, image, file_name);
      return inpost_merchant_publish_upload_image(services, organisation, platform_offer_id, token, image, file_name);
    }();
    if (!uploaded) {
      failed.push_back(url);
      app_log("ERROR", "offers.transfer",
              "pending_image_failed offer_id=" + std::to_string(offer_id) + " url=" + url +
                  " detail=" + uploaded.error().detail);
    }
  }
  {
    // The uploaded images leave the queue; the failed ones wait for the
    // next push. A failure here keeps the queue as it was.
    auto locked = db_lock_connection(database, "inpost_merchant.offer.pending_images.clear");
    if (locked) {
      // With 3 queued and 1 failed, the queue is replaced by that one address and 1 is returned.
      // With none failed the queue is deleted, and with all 3 failed it already holds the right
      // addresses and is not written.
      if (failed.empty()) {
        (void)offers::offer_pending_images_delete(locked->connection, owner, offer_id);
      } else if (failed.size() < queued.size()) {
        (void)offers::offer_pending_images_replace(locked->connection, owner, offer_id, failed, now_of(services.clock));
      }
    }
  }
  app_log("INFO", "offers.transfer",
          "pending_images_done offer_id=" + std::to_string(offer_id) + " total=" + std::to_string(queued.size()) +
              " failed=" + std::to_string(failed.size()));
  return failed.size();
}

// Loads and checks everything before the first request for the offer goes out: the owner, the
// offer, its platform, the organisation and the token. A failure in these steps is returned
// without being recorded on the offer.
Status inpost_merchant_offer_publish(Database& database, const OfferPublishServices& services, std::int64_t offer_id) {
  Push push{database, services, {}, {}, {}, {}};
  push.owner = TRY(account_current_owner(database));
  TRY_STATUS(locked_step(database, "inpost_merchant.offer.push.load", [&](sqlite3* connection) -> Status {
    // Only the error matters here: the loaded offer is dropped, and the one used comes with the
    // details on the next line. Both reads share one lock.
    TRY(offers::offer_repo_get(connection, push.owner, offer_id));
    push.details = TRY(offers::offer_details_payloads_load(connection, push.owner, offer_id));
    return {};
  }));
  TRY_STATUS(inpost_merchant_require_platform(push.offer().source_platform));
  push.organisation = TRY(inpost_merchant_offer_external_id(push.offer().account_name, "account"));
  if (!services.token_source)
    return fail(
        app_error_new(AppErrorKey::MarketplaceTokenUnavailable, "inpost_merchant.offer.push.token", "no token source"));
  auto token = services.token_source(push.organisation);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  push.token = std::move(*token);
  // A platform id on the local offer decides the path. After an unresolved create it is still
  // missing, so the push goes through create() again, where the journal is consulted.
  if (push.offer().external_offer_id) return push.change();
  return push.create();
}

}  // namespace kx::inpost_merchant
