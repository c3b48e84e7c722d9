// integrations/commerce/offer_drafts.cpp
#include "integrations/commerce/offer_drafts.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_replies.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/commerce/offer_details_commands.h"
#include "integrations/erli/offers.h"
#include "integrations/inpost_merchant/offers.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"

#include "support/clock.h"

namespace kx::commerce {
namespace {

// Creates a new local offer draft for one of three marketplaces and returns it ready for the
// editor. A plan is made first, without the database lock: the account is checked, an identity is
// built from the clock, and a starting document is mapped to an offer model. The plan also carries
// the platform's error names, so that the shared code after it can report a missing model or a
// failed lock in the platform's own terms. Model and document are then inserted together under the
// lock, and the stored draft is read back by its id.
struct DraftPlan {
  std::optional<offers::OfferModel> model;
  nlohmann::json document;
  std::string_view invalid_event;
  std::string_view invalid_text;
  std::string_view lock_event;
};

// Expects a platform the caller has already checked: whatever is neither allegro nor erli is
// treated as InPost. The account is checked before anything is built, and a failed check returns
// at once. A document that cannot be mapped is not an error here; it leaves the model empty for
// the caller to report.
Result<DraftPlan> plan_draft(const OfferEditorServices& services, std::string_view platform, std::string_view owner,
                             std::string_view account, WallTime now) {
  DraftPlan plan;
  // The token is fetched only to prove that the account has one, and its value is dropped. The
  // Erli branch does the same with the account's key.
  if (platform == "allegro") {
    (void)TRY(allegro::allegro_offer_account_token(services.allegro, account));
    // One identity goes into the document, and the model is mapped from that same document, so
    // both carry the same value.
    const std::string identity = offer_draft_identity("ALG-DRAFT-", now);
    plan.document = allegro::allegro_new_offer_body(identity);
    plan.model = allegro::allegro_offer_document_to_local(owner, account, plan.document, std::nullopt);
    plan.invalid_event = "allegro.offer.draft.invalid";
    plan.invalid_text = "could not create Allegro offer draft";
    plan.lock_event = "allegro.offer.draft.lock";
  } else if (platform == "erli") {
    (void)TRY(erli::erli_command_key(services.erli, account));
    const std::string identity = offer_draft_identity("ERLI-DRAFT-", now);
    plan.document = erli_offer_draft_document(identity);
    plan.model = erli::erli_offer_to_model(owner, account, plan.document);
    plan.invalid_event = "erli.offer.draft.invalid";
    plan.invalid_text = "could not create Erli offer draft";
    plan.lock_event = "erli.offer.draft.lock";
  } else {
    // Without a login source the list is empty, so each account is refused as unknown instead of
    // being let through unchecked.
    const std::vector<std::string> logins =
        services.platform_logins ? services.platform_logins("inpost_merchant") : std::vector<std::string>{};
    if (std::find(logins.begin(), logins.end(), account) == logins.end())
      return fail(AppError::integration("inpost_merchant.offer.draft.account", "unknown InPost Merchant account"));
    const std::string identity = offer_draft_identity("KARTONIX-", now);
    plan.document = inpost_merchant_offer_draft_document(identity);
    plan.model = inpost_merchant::inpost_merchant_offer_to_model(owner, account, plan.document,
                                                                 nlohmann::json::object(), std::nullopt);
    plan.invalid_event = "inpost_merchant.offer.draft.invalid";
    plan.invalid_text = "could not create InPost offer draft";
    plan.lock_event = "inpost_merchant.offer.draft.lock";
  }
  // An empty model is passed on untouched, since there is nothing to correct and the caller turns
  // it into the platform's invalid-draft error.
  if (plan.model) {
    // Not on the marketplace yet, whatever the mapping reads from the
    // document (Erli's product id is the draft identity).
    plan.model->external_offer_id.reset();
    plan.model->sync_status = offers::OfferSyncStatus::LocalOnly;
  }
  return plan;
}

}  // namespace

// The number is whole milliseconds since the clock's epoch, with any finer part cut off:
// 1700000000000 ms with the prefix ERLI-DRAFT- gives ERLI-DRAFT-1700000000000. Two calls with the
// same prefix within one millisecond give the same identity.
std::string offer_draft_identity(std::string_view prefix, WallTime now) {
  const std::int64_t millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return std::string(prefix) + std::to_string(millis);
}

// The identity serves as both externalId and sku. Price and stock start at zero and the status is
// inactive, so the draft describes nothing that can be bought until the seller fills it in.
nlohmann::json erli_offer_draft_document(std::string_view identity) {
  nlohmann::json item = {{"type", "TEXT"}, {"content", "<p></p>"}};
  // The explicit array call matters: a nested brace list of string-led pairs would be read by the
  // JSON library as an object, while items has to be a list even with one entry.
  nlohmann::json section = {{"items", nlohmann::json::array({item})}};
  return {{"externalId", identity},
          {"name", "Nowa oferta Erli"},
          {"sku", identity},
          {"price", 0},
          {"stock", 0},
          {"images", nlohmann::json::array()},
          {"status", "inactive"},
          {"dispatchTime", {{"unit", "day"}, {"period", 2}}},
          {"description", {{"sections", nlohmann::json::array({section})}}}};
}

// Same idea as the Erli draft in another shape: name and sku sit under product, and the amount
// under price.grossPrice. The amount is written 0.0 to make it a floating-point number in the
// JSON, and the tax rate is a string. P2D is the ISO 8601 form of two days.
nlohmann::json inpost_merchant_offer_draft_document(std::string_view identity) {
  return {{"externalId", identity},
          {"product", {{"name", "Nowa oferta InPost"}, {"description", ""}, {"sku", identity}}},
          {"stock", {{"quantity", 0}, {"unit", "UNIT"}}},
          {"price", {{"grossPrice", {{"amount", 0.0}, {"currency", "PLN"}}}, {"taxRateInfo", {{"taxRate", "23"}}}}},
          {"shippingTime", "P2D"},
          {"images", nlohmann::json::array()}};
}

Result<std::int64_t> offer_create_platform_draft(Database& database, const OfferEditorServices& services,
                                                 std::string_view platform, std::string_view account_name) {
  // Checked before the owner is read or an account is looked up, and it keeps unknown names out of
  // the InPost branch of plan_draft.
  if (platform != "allegro" && platform != "erli" && platform != "inpost_merchant")
    return fail(commerce_adapter_missing_error("offer create", platform));
  const std::string owner = TRY(account_current_owner(database));
  Clock& clock = clock_or_system(services.clock);
  // Runs before the lock is taken, so account checks and mapping do not keep other database users
  // waiting.
  DraftPlan plan = TRY(plan_draft(services, platform, owner, account_name, clock.now_utc()));
  // Nothing has been written at this point, so a draft that cannot be mapped leaves no row behind.
  if (!plan.model) return fail(app_error_new_str(AppErrorKey::Offer, plan.invalid_event, plan.invalid_text));
  auto locked = TRY(db_lock_connection(database, plan.lock_event));
  // The clock is read a second time here, so the time passed to the insert can be slightly later
  // than the one inside the identity.
  return offers::offer_repo_insert_draft(locked.connection, *plan.model, plan.document, clock.now_utc());
}

// The draft is stored before its details are loaded. If the load fails the caller gets an error
// although the draft exists, and calling again creates a second one with a new id.
Result<offers::OfferEditorContext> create_marketplace_offer_draft(Database& database,
                                                                  const OfferEditorServices& services,
                                                                  const CreateMarketplaceOfferDraftInput& input) {
  const std::int64_t id = TRY(offer_create_platform_draft(database, services, input.platform, input.account_name));
  return offer_load_platform_details(input.platform, database, services, id);
}

// The handler turns bad input or a missing database into an error reply before any draft work
// starts. The services are built anew for each call from the context and its account server
// address.
void register_offer_draft_commands(Router& router) {
  router.task("create_marketplace_offer_draft", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<CreateMarketplaceOfferDraftInput>(
        "input", arg_reader<CreateMarketplaceOfferDraftInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.draft.database", AppErrorKey::ServerNoSession));
    AccountServer server{context.settings.account_server_url, *database};
    const OfferEditorServices services = offer_editor_services(context, server);
    return write_reply(create_marketplace_offer_draft(*database, services, input),
                       offers::write_offer_editor_context_json);
  });
}

}  // namespace kx::commerce
