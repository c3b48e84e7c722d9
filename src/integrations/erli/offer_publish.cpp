// integrations/erli/offer_publish.cpp
//
// See offer_publish.h.

#include "integrations/erli/offer_publish.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "integrations/erli/offer_fetch.h"
#include "integrations/erli/offers.h"
#include "support/clock.h"
#include "support/integration_http.h"

namespace kx::erli {
namespace {

// Pushes one local offer to Erli as a sequence of short database steps with requests between them.
// The offer is loaded, a draft is given a product id, then a create, a change or both go out, the
// product is read back and the outcome is recorded. The Push object carries what the steps share,
// and locked_step wraps each database step in its own lock. The order matters: the id is bound
// before the first request, and the revision loaded at the start is the one that is closed at the
// end.
nlohmann::json body_or_empty(const HttpResponse& answer) {
  auto parsed = nlohmann::json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// The lock lives until `work` has returned, so `work` must not send a request. The return type is
// taken from `work`, and a failed lock leaves through the same type, which therefore has to be a
// Result or a Status.
template <class Work>
auto locked_step(Database& database, std::string_view lock_key, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  auto locked = TRY(db_lock_connection(database, lock_key));
  return work(locked.connection);
}

// The state of one push, filled in the order owner, details, account, product_id, key. send()
// needs product_id and key; refusal() needs owner and details. The first three members are
// references, so the object must not outlive the call that made it.
struct Push {
  Database& database;
  const ErliServices& services;
  const HttpClient& client;
  std::string owner;
  offers::OfferEditorContext details;
  std::string account;
  std::string product_id;
  std::string key;

  // Records Erli's refusal on the offer and returns that same error. The result of the record is
  // dropped so that a failed write does not hide the refusal, but if the lock cannot be taken the
  // lock's error is returned instead.
  Status refusal(std::string_view lock_key, AppError error) {
    auto locked = db_lock_connection(database, lock_key);
    if (!locked) return fail(std::move(locked).error());
    (void)offers::offer_push_record_failure(locked->connection, owner, details.offer.id, error.detail,
                                            now_of(services.clock));
    return fail(std::move(error));
  }

  // One product request; its answer (any status) or the transport failure.
  Result<HttpResponse> send(std::string method, const nlohmann::json& body, std::string_view send_event) {
    const std::string url = services.api_base + "/products/" + percent_encode_url_component(product_id);
    // Checked before the headers are built, so the API key is not put into a request for another
    // origin.
    if (!erli_same_origin(services.api_base, url))
      return fail(app_error_new(AppErrorKey::Integration, "erli.request.origin",
                                "request address outside the Erli API: " + url));
    HttpRequest request{std::move(method), url, erli_request_headers(key), body.dump()};
    auto answer = client.send(request);
    if (!answer) return fail(AppError::marketplace_unavailable(send_event, answer.error().display()));
    return std::move(*answer);
  }
};

// The product id of a draft that has none yet: the first of its own
// "externalId", its SKU and "kx-offer-{id}" that no other local offer of the
// account holds (that one names another offer's product).
Result<std::string> new_product_id(sqlite3* connection, std::string_view owner, std::string_view account,
                                   const offers::OfferEditorContext& details) {
  std::vector<std::string> candidates;
  if (auto id = erli_product_external_id(details.editable_payload)) candidates.push_back(*id);
  if (!details.offer.sku.empty()) candidates.push_back(details.offer.sku);
  candidates.push_back("kx-offer-" + std::to_string(details.offer.id));
  // The order of the candidates is the order of preference. With "externalId" A1 taken by another
  // offer, SKU B2 free and offer id 7, the result is B2; kx-offer-7 is not even looked up.
  for (const auto& candidate : candidates)
    if (!TRY(offers::publish_external_id_taken(connection, owner, details.offer.id, "erli", account, candidate)))
      return candidate;
  return fail(AppError::offer("erli.offer.create.product_id", "no free product id for the offer"));
}

}  // namespace

Status erli_offer_publish(Database& database, const ErliServices& services, const HttpClient& client,
                          std::int64_t offer_id) {
  Push push{database, services, client, {}, {}, {}, {}, {}};
  push.owner = TRY(account_current_owner(database));
  TRY_STATUS(locked_step(database, "erli.offer.push.load", [&](sqlite3* connection) -> Status {
    // The record itself is dropped; the call is here for its failure, which ends the push before
    // the documents are read.
    TRY(offers::offer_repo_get(connection, push.owner, offer_id));
    push.details = TRY(offers::offer_details_payloads_load(connection, push.owner, offer_id));
    return {};
  }));
  // A reference into push.details, so details must not be replaced from here on. It keeps the
  // state as loaded: after the bind below, the product id is found in push.product_id and not in
  // offer.external_offer_id.
  const offers::OfferRecord& offer = push.details.offer;
  TRY_STATUS(erli_require_platform(offer.source_platform));
  push.account = TRY(erli_offer_external_id(offer.account_name, "account"));

  // A draft gets its product id, bound before the create goes out.
  bool new_product = false;
  if (offer.external_offer_id) {
    push.product_id = *offer.external_offer_id;
  } else {
    // Choosing the id and binding it happen under one lock, so no other step can claim the same id
    // between the check and the bind.
    TRY_STATUS(locked_step(database, "erli.offer.create.bind", [&](sqlite3* connection) -> Status {
      push.product_id = TRY(new_product_id(connection, push.owner, push.account, push.details));
      return offers::offer_adopt_external_id(connection, push.owner, offer.id, push.product_id,
                                             now_of(push.services.clock));
    }));
    new_product = true;
  }
  push.key = TRY(erli_command_key(services, push.account));

  // POST /products/{id}: 2xx made it, 409 means Erli has it; anything else
  // is Erli's refusal, recorded.
  bool sent_create = false;
  auto create_product = [&]() -> Result<bool> {
    // Set before sending, so the read back below knows that a create was already tried and does
    // not start a second one.
    sent_create = true;
    auto answer = TRY(push.send("POST", erli_offer_create_body(push.details.editable_payload, offer.status),
                                "erli.offer.create.send"));
    if (answer.status >= 200 && answer.status <= 299) return true;
    if (answer.status == 409) return false;
    const nlohmann::json body = body_or_empty(answer);
    erli_report_auth_failure(services, push.account, "POST /products/" + push.product_id, answer.status, body.dump());
    return fail(
        push.refusal("erli.offer.create.error",
                     erli_http_error("erli.offer.create.response", static_cast<std::uint16_t>(answer.status), body))
            .error());
  };

  bool change_needed = true;
  // A create that made the product already carried the edited document, so no change follows.
  // After a 409 create_product gives false and change_needed stays true, which sends the edits as
  // a PATCH. An offer that is neither new nor LocalOnly skips the create and goes straight to the
  // change.
  if (new_product || offer.sync_status == offers::OfferSyncStatus::LocalOnly) change_needed = !TRY(create_product());
  const nlohmann::json patch =
      erli_offer_patch_body(push.details.source_payload, push.details.editable_payload, offer.status);
  // An empty patch means that the stored and edited documents agree, so no request is spent on it.
  if (change_needed && patch.is_object() && !patch.empty()) {
    auto answer = TRY(push.send("PATCH", patch, "erli.offer.patch.send"));
    if (answer.status == 404) {
      // Erli does not have the product (an earlier create never arrived):
      // it is created now, with everything the offer holds.
      TRY(create_product());
    } else if (answer.status < 200 || answer.status > 299) {
      const nlohmann::json body = body_or_empty(answer);
      erli_report_auth_failure(services, push.account, "PATCH /products/" + push.product_id, answer.status,
                               body.dump());
      return push.refusal("erli.offer.patch.error", erli_http_error("erli.offer.patch.response",
                                                                    static_cast<std::uint16_t>(answer.status), body));
    }
  }

  auto product = erli_offer_fetch_product(services, client, push.account, push.key, push.product_id);
  // Without a PATCH, this read is the first request that can reveal a missing product. Once a
  // create went out in this push, a 404 here does not lead to another.
  if (!product && !sent_create && product.error().detail.starts_with("status=404")) {
    // Nothing to change, yet Erli does not have the product: created now.
    TRY(create_product());
    product = erli_offer_fetch_product(services, client, push.account, push.key, push.product_id);
  }
  // The read back only refreshes the stored details. When it fails or the product does not map,
  // the refresh is skipped and the push still goes on to record its success.
  if (product) {
    if (auto model = erli_offer_to_model(push.owner, push.account, *product)) {
      TRY_STATUS(locked_step(database, "erli.offer.refresh.store", [&](sqlite3* connection) {
        return offers::offer_push_store_read_back(connection, push.owner, offer.id, offer.revision, *model, *product,
                                                  std::nullopt, now_of(push.services.clock));
      }));
    }
  }
  // Runs after the refresh because a failed store returns early, and the success is then not
  // recorded.
  return locked_step(database, "erli.offer.patch.success", [&](sqlite3* connection) {
    return offers::offer_push_record_success(connection, push.owner, offer.id, offer.revision, std::nullopt,
                                             now_of(push.services.clock));
  });
}

}  // namespace kx::erli
