// integrations/inpost_merchant/offer_details.cpp
#include "integrations/inpost_merchant/offer_details.h"

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_repository.h"
#include "integrations/inpost_merchant/offers.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/settings.h"

namespace kx::inpost_merchant {
namespace {

// Loads an offer's document from the offer API into local storage and saves the editor's changes
// to it. Loading reads the record, fetches the document and its images, converts it to the model,
// stores both and reads the stored payloads back. Saving converts the edited payload with the same
// model function but sends no request. Both begin with the owner, the platform check and the
// account, and both convert before storing, so a document that gives no model leaves the stored
// one alone.
constexpr std::string_view kJson = "application/json";

// The lock lives in this function's scope and is gone when the record is returned, so callers can
// go on to network requests without holding the database.
Result<offers::OfferRecord> load_offer(Database& database, std::string_view owner, std::int64_t id,
                                       std::string_view lock_event) {
  auto locked = TRY(db_lock_connection(database, lock_event));
  return offers::offer_repo_get(locked.connection, owner, id);
}

// A member of another type counts as absent, since get on a value that is no string would throw:
// {"updatedAt": 5} gives none.
std::optional<std::string> text_member(const nlohmann::json& document, std::string_view key) {
  if (!document.is_object()) return std::nullopt;
  auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

// Trailing slashes are dropped before the suffix is added, so a setting that ends in none, one or
// two of them gives the same base.
std::string inpost_merchant_offer_api_base(const AppSettings& settings) {
  std::string base = settings.inpost_merchant_api_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/inpsa";
}

void inpost_merchant_offer_fetch_attachments(const HttpClient& client, std::string_view offer_api_base,
                                             std::string_view organisation, std::string_view offer_id,
                                             std::string_view token, nlohmann::json& document) {
  // Problems end this function silently because the caller already has the offer document, which
  // then keeps whatever "images" it came with.
  auto headers = integration_http_headers(token, kJson, std::nullopt, std::nullopt);
  if (!headers) return;
  HttpRequest request;
  request.url = inpost_merchant_offer_url(offer_api_base, organisation, offer_id) +
                "/attachments?limit=60&offset=0&attachmentType=IMAGE";
  request.headers = std::move(*headers);
  auto response = client.send(request);
  if (!response || response->status < 200 || response->status > 299) return;
  // A body that is no JSON becomes an empty object, which has no "data" and so leaves by the check
  // below.
  nlohmann::json body = json::from_bytes<nlohmann::json>(response->body).value_or(nlohmann::json::object());
  if (!body.is_object()) return;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return;
  nlohmann::json images = nlohmann::json::array();
  for (const auto& element : *data) {
    auto parsed = inpost_merchant_attachment_parse(element);
    if (!parsed) continue;
    // size() is read while the new entry is built, before it is added, so the first image gets 1.
    // Skipped elements leave no gap: of three with the second unusable, the others get priorities
    // 1 and 2.
    images.push_back({{"fileName", std::move(parsed->first)},
                      {"fileUrl", std::move(parsed->second)},
                      {"priority", static_cast<std::int64_t>(images.size() + 1)}});
  }
  // operator[] with a key turns null into an object but throws on an array, string or number,
  // hence the type test. An empty list is not written, so images already in the document are not
  // wiped.
  if (images.empty() || !(document.is_object() || document.is_null())) return;
  document["images"] = std::move(images);
}

Result<InpostMerchantOfferRead> inpost_merchant_offer_fetch(const HttpClient& client, std::string_view offer_api_base,
                                                            std::string_view organisation, std::string_view offer_id,
                                                            std::string_view token) {
  HttpRequest request;
  request.url = inpost_merchant_offer_url(offer_api_base, organisation, offer_id);
  request.headers = TRY(integration_http_headers(token, kJson, std::nullopt, std::nullopt));
  auto response = client.send(request);
  if (!response)
    return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.details.send",
                                    std::move(response).error()));
  // The body is parsed before the status is judged, so an error status with a body that is no JSON
  // is reported under the body key, not the response key.
  auto body = json::from_bytes<nlohmann::json>(response->body);
  if (!body) return fail(AppError::integration("inpost_merchant.offer.details.body", std::move(body).error()));
  if (response->status < 200 || response->status > 299)
    return fail(inpost_merchant_http_error("inpost_merchant.offer.details.response",
                                           static_cast<std::uint16_t>(response->status), *body));
  InpostMerchantOfferRead read;
  // The offer is copied out first because the whole reply is moved away just below; in the other
  // order there would be nothing left to copy. A reply without the wrapper is taken as the offer
  // itself, so both fields then start out equal.
  if (body->is_object() && body->contains("offer"))
    read.offer = (*body)["offer"];
  else
    read.offer = *body;
  read.reply = std::move(*body);
  // Only the unwrapped offer receives the images; the reply stays as it was received.
  inpost_merchant_offer_fetch_attachments(client, offer_api_base, organisation, offer_id, token, read.offer);
  return read;
}

Result<offers::OfferEditorContext> inpost_merchant_offer_load_details(Database& database,
                                                                      const InpostMerchantOfferServices& services,
                                                                      std::int64_t id) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "inpost_merchant.offer.details.load"));
  TRY_STATUS(inpost_merchant_require_platform(offer.source_platform));
  const std::string account = TRY(inpost_merchant_offer_external_id(offer.account_name, "account"));
  // Without an external id there is nothing to ask the API for. This branch comes before the token
  // and the client, so a local draft opens even when no token can be had.
  if (!offer.external_offer_id) {
    auto locked = TRY(db_lock_connection(database, "inpost_merchant.offer.details.local"));
    return offers::offer_details_payloads_load(locked.connection, owner, id);
  }
  auto token = services.token_source(account);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  const HttpClient client = TRY(integration_http_client());
  InpostMerchantOfferRead read =
      TRY(inpost_merchant_offer_fetch(client, services.offer_api_base, account, *offer.external_offer_id, *token));
  auto model = inpost_merchant_offer_to_model(owner, account, read.offer, read.reply, std::nullopt);
  if (!model)
    return fail(AppError::marketplace_unavailable("inpost_merchant.offer.details.incomplete",
                                                  "InPost returned an incomplete offer"));
  // Read from the offer, not from the reply around it; a missing or non-text value is passed on as
  // none.
  const std::optional<std::string> updated_at = text_member(read.offer, "updatedAt");
  // Taken only now that the requests are finished. The store and the read back share this one
  // lock, so the result reflects what was just written.
  auto locked = TRY(db_lock_connection(database, "inpost_merchant.offer.details.store"));
  TRY_STATUS(offers::offer_repo_store_details(locked.connection, owner, id, *model, read.offer, updated_at, false,
                                              now_of(services.clock)));
  return offers::offer_details_payloads_load(locked.connection, owner, id);
}

Status inpost_merchant_offer_save_details(Database& database, Clock& clock, std::int64_t id,
                                          std::int64_t expected_revision, nlohmann::json editable_payload) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "inpost_merchant.offer.save.load"));
  TRY_STATUS(inpost_merchant_require_platform(offer.source_platform));
  const std::string account = TRY(inpost_merchant_offer_external_id(offer.account_name, "account"));
  // A save has no marketplace reply, so the metadata is an empty object. The record's external id
  // is passed along, unlike in the load; for a local draft it is none.
  auto model = inpost_merchant_offer_to_model(owner, account, editable_payload, nlohmann::json::object(),
                                              offer.external_offer_id);
  if (!model)
    return fail(AppError::marketplace_validation("inpost_merchant.offer.save.invalid", "offer draft is incomplete"));
  // The lock from reading the record is already released, so the row may differ by now; the write
  // is given the caller's expected_revision and not a value from that earlier read.
  auto locked = TRY(db_lock_connection(database, "inpost_merchant.offer.save.lock"));
  return offers::offer_repo_save_edited_details(locked.connection, owner, id, expected_revision, *model,
                                                editable_payload, clock.now_utc());
}

}  // namespace kx::inpost_merchant
