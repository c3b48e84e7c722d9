// integrations/allegro/offer_details.cpp
#include "integrations/allegro/offer_details.h"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_repository.h"
#include "integrations/allegro/offer_document.h"

#include "support/clock.h"

namespace kx::allegro {
namespace {

// Moves one Allegro offer between the register and its product-offer document, in both directions.
// Loading and saving open alike: the current owner, the offer record read under a short lock, then
// its account name. From there a load fetches the document and stores it with the model read from
// it, while a save reads the caller's document into a model and stores the two together. The
// helpers hand back copies, so later steps can use the record after the lock is gone.
Result<offers::OfferRecord> load_offer(Database& database, std::string_view owner, std::int64_t id,
                                       std::string_view lock_event) {
  auto locked = TRY(db_lock_connection(database, lock_event));
  return offers::offer_repo_get(locked.connection, owner, id);
}

Result<std::string> account_of(const offers::OfferRecord& offer) {
  if (!offer.account_name)
    return fail(AppError::offer("allegro.offer.details.account", "offer has no Allegro account"));
  return *offer.account_name;
}

// A document that is no object, a missing key and a value that is not text all give none, so the
// caller can treat the member as optional.
std::optional<std::string> text_member(const nlohmann::json& document, std::string_view key) {
  if (!document.is_object()) return std::nullopt;
  auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<offers::OfferEditorContext> allegro_offer_load_details(Database& database, const AllegroOfferServices& services,
                                                              std::int64_t id) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "allegro.offer.details.load"));
  if (offer.source_platform != "allegro")
    return fail(AppError::offer("allegro.offer.details.platform", "offer does not belong to Allegro"));
  const std::string account = TRY(account_of(offer));
  if (!offer.external_offer_id) {
    auto locked = TRY(db_lock_connection(database, "allegro.offer.details.local"));
    return offers::offer_details_payloads_load(locked.connection, owner, id);
  }
  // The guard taken inside load_offer ended with that call, so no lock is held while the token and
  // the document are requested.
  const std::string token = TRY(allegro_offer_account_token(services, account));
  nlohmann::json document = TRY(allegro_offer_fetch_product_offer(services, token, *offer.external_offer_id));
  auto model = allegro_remote_offer_to_local(owner, account, document);
  if (!model) return fail(AppError::offer("allegro.offer.details.invalid", "Allegro returned an incomplete offer"));
  // Read as optional: a document without a text "updatedAt" is still stored, just without that
  // time.
  const std::optional<std::string> updated_at = text_member(document, "updatedAt");
  // One lock covers both the store and the read back; with two, another holder could change the
  // offer in between and the reply would not match what was stored.
  auto locked = TRY(db_lock_connection(database, "allegro.offer.details.store"));
  TRY_STATUS(offers::offer_repo_store_details(locked.connection, owner, id, *model, document, updated_at, true,
                                              now_of(services.clock)));
  return offers::offer_details_payloads_load(locked.connection, owner, id);
}

Status allegro_offer_save_details(Database& database, Clock& clock, std::int64_t id, std::int64_t expected_revision,
                                  nlohmann::json editable_payload) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "allegro.offer.details.save_load"));
  const std::string account = TRY(account_of(offer));
  // The external id comes from the stored record, not from the payload, so an "id" inside the
  // edited document has no effect on the model. Its presence also decides whether the model is
  // marked Pending or LocalOnly.
  auto model = allegro_offer_document_to_local(owner, account, editable_payload, offer.external_offer_id);
  if (!model) return fail(AppError::offer("allegro.offer.details.invalid_draft", "offer draft is incomplete"));
  auto locked = TRY(db_lock_connection(database, "allegro.offer.details.save"));
  return offers::offer_repo_save_edited_details(locked.connection, owner, id, expected_revision, *model,
                                                editable_payload, clock.now_utc());
}

}  // namespace kx::allegro
