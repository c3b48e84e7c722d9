// integrations/erli/offer_details.cpp
#include "integrations/erli/offer_details.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_repository.h"
#include "integrations/erli/offer_fetch.h"
#include "integrations/erli/offers.h"

#include "support/clock.h"

namespace kx::erli {
namespace {

// Loads an Erli offer for the editor and stores an edited document as the offer's pending change.
// Both entry points first resolve the current owner, read the record through load_offer and check
// its platform and account. load_offer gives its lock back on return, so each later database step
// takes a new one under its own event name. A document has to map to an offer model before it is
// written, so one that does not map leaves the register unchanged.
Result<offers::OfferRecord> load_offer(Database& database, std::string_view owner, std::int64_t id,
                                       std::string_view lock_event) {
  auto locked = TRY(db_lock_connection(database, lock_event));
  return offers::offer_repo_get(locked.connection, owner, id);
}

}  // namespace

Result<offers::OfferEditorContext> erli_offer_load_details(Database& database, const ErliServices& services,
                                                           std::int64_t id) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "erli.offer.details.load"));
  TRY_STATUS(erli_require_platform(offer.source_platform));
  const std::string account = TRY(erli_offer_external_id(offer.account_name, "account"));
  // The stored documents are the whole answer here, so a draft opens even when no API key can be
  // had for the account.
  if (!offer.external_offer_id) {
    auto locked = TRY(db_lock_connection(database, "erli.offer.details.local"));
    return offers::offer_details_payloads_load(locked.connection, owner, id);
  }
  const std::string key = TRY(erli_command_key(services, account));
  const HttpClient client = erli_http_client();
  nlohmann::json document = TRY(erli_offer_fetch_product(services, client, account, key, *offer.external_offer_id));
  auto model = erli_offer_to_model(owner, account, document);
  if (!model)
    return fail(
        AppError::marketplace_unavailable("erli.offer.details.incomplete", "Erli returned an incomplete product"));
  // Storing and reading back share one lock, so the reply shows what this store left and not a
  // change made between the two.
  auto locked = TRY(db_lock_connection(database, "erli.offer.details.store"));
  TRY_STATUS(offers::offer_repo_store_details(locked.connection, owner, id, *model, document, std::nullopt, true,
                                              now_of(services.clock)));
  return offers::offer_details_payloads_load(locked.connection, owner, id);
}

Status erli_offer_save_details(Database& database, Clock& clock, std::int64_t id, std::int64_t expected_revision,
                               nlohmann::json editable_payload) {
  const std::string owner = TRY(account_current_owner(database));
  const offers::OfferRecord offer = TRY(load_offer(database, owner, id, "erli.offer.save.load"));
  TRY_STATUS(erli_require_platform(offer.source_platform));
  const std::string account = TRY(erli_offer_external_id(offer.account_name, "account"));
  // The mapper needs a usable "externalId" and a name that is not blank; its other members have
  // fallbacks, so those two decide whether the draft counts as complete.
  auto model = erli_offer_to_model(owner, account, editable_payload);
  if (!model) return fail(AppError::marketplace_validation("erli.offer.save.invalid", "offer draft is incomplete"));
  auto locked = TRY(db_lock_connection(database, "erli.offer.save.lock"));
  // expected_revision goes to the repository as the caller gave it. The record loaded above serves
  // only the platform and account checks, since its lock is long gone by now.
  return offers::offer_repo_save_edited_details(locked.connection, owner, id, expected_revision, *model,
                                                editable_payload, clock.now_utc());
}

}  // namespace kx::erli
