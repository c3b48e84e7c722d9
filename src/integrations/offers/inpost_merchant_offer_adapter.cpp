// integrations/offers/inpost_merchant_offer_adapter.cpp
//
// The InPost merchant platform's entry of the offer operations' table: every
// offer operation; no marketplace return operation.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/inpost_merchant/offer_categories.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/inpost_merchant/offer_media.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/inpost_merchant/offer_sync.h"
#include "integrations/inpost_merchant/offers.h"
#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/offer_publish_commands.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"

namespace kx::commerce {
namespace {

// Fits the InPost merchant functions to the signatures that the shared offer commands call through
// an OfferPlatformAdapter. The details, image, category and editor context wrappers pick the
// platform's own services out of the shared editor services and spread the query or input into
// plain arguments. The draft plan, the publisher and the sync routine do more: the first checks
// the account and builds a document, the other two return closures that run later and borrow
// application objects by reference. The last function only stores pointers to all of these, so
// building the entry contacts nothing.
Result<OfferDraftPlan> inpost_merchant_draft_plan(const OfferEditorServices& services, std::string_view owner,
                                                  std::string_view account, WallTime now) {
  // The callback may be unset; the list is then empty and the check below refuses every account,
  // where calling an empty function would throw.
  const std::vector<std::string> logins =
      services.platform_logins ? services.platform_logins("inpost_merchant") : std::vector<std::string>{};
  if (std::find(logins.begin(), logins.end(), account) == logins.end())
    return fail(AppError::integration("inpost_merchant.offer.draft.account", "unknown InPost Merchant account"));
  OfferDraftPlan plan;
  // One identity serves as both externalId and product sku of the document, so a draft named at
  // millisecond 1700000000000 carries KARTONIX-1700000000000 in both places.
  const std::string identity = offer_draft_identity("KARTONIX-", now);
  plan.document = inpost_merchant_offer_draft_document(identity);
  // The document has to be filled before this call, because the mapping reads it. An empty model
  // is not treated as an error here; draft_insert checks for it.
  plan.model = inpost_merchant::inpost_merchant_offer_to_model(owner, account, plan.document, nlohmann::json::object(),
                                                               std::nullopt);
  // These texts matter only when draft_insert fails: the first two for an empty model, the lock
  // event for a connection that cannot be locked. The plan keeps them as string views, so they
  // must point at storage that outlives it, as string literals do.
  plan.invalid_event = "inpost_merchant.offer.draft.invalid";
  plan.invalid_text = "could not create InPost offer draft";
  plan.lock_event = "inpost_merchant.offer.draft.lock";
  return plan;
}

Result<offers::OfferEditorContext> inpost_merchant_details(Database& database, const OfferEditorServices& services,
                                                           std::int64_t id) {
  return inpost_merchant::inpost_merchant_offer_load_details(database, services.inpost_merchant, id);
}

Result<std::string> inpost_merchant_image_upload(Database& database, const OfferEditorServices& services,
                                                 const offers::UploadMarketplaceOfferImageInput& input) {
  return inpost_merchant::inpost_merchant_offer_upload_image(database, services.inpost_merchant, input.id, input.bytes,
                                                             input.file_name, input.content_type);
}

Result<std::vector<nlohmann::json>> inpost_merchant_categories(Database& database, const OfferEditorServices& services,
                                                               const offer_editor::OfferCategoriesQuery& query) {
  // Only the offer id and the parent category take part in this lookup; the query's search text is
  // not passed on.
  return inpost_merchant::inpost_merchant_offer_categories(database, services.inpost_merchant, query.id,
                                                           query.parent_id);
}

Result<nlohmann::json> inpost_merchant_editor_context(Database& database, const OfferEditorServices& services,
                                                      const offer_editor::OfferEditorContextQuery& query) {
  return inpost_merchant::inpost_merchant_offer_editor_context(database, services.inpost_merchant, query.id,
                                                               query.category_id);
}

OfferPublisher inpost_merchant_publisher(AppContext& context, Database& database, const AccountServer& server) {
  // The services are built once, when the closure is made, and every publish through it reuses
  // them. The database is only borrowed, so the closure must not outlive it.
  return [&database, services = offer_publish_inpost_services(context, server)](std::int64_t offer_id) {
    return inpost_merchant::inpost_merchant_offer_publish(database, services, offer_id);
  };
}

offer_sync::OfferSyncRoutine inpost_merchant_sync_routine(AppContext& context, Database& database,
                                                          const AccountServer& server) {
  // Unlike the publisher, this closure prepares nothing in advance: the clock, the API base and
  // the HTTP client are obtained anew each time the routine runs.
  return [&context, &database, &server](const std::optional<std::string>& filter) {
    Clock& clock = context.clock();
    inpost_merchant::MerchantSyncServices services;
    // Every offer call of the merchant platform goes to its offer API.
    services.api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
    services.clock = &clock;
    // Both token callbacks capture references, so they ask the account server when the sync calls
    // them and not while the services are being filled.
    services.hydrate_tokens = [&server, &clock] { return account_ensure_tokens_hydrated(server, clock); };
    services.token_source = [&server, &clock](std::string_view login) {
      return account_integration_token(server, clock, "inpost_merchant", login);
    };
    const HttpClient client = offer_http_client_or_plain();
    const std::string api_base = services.api_base;
    // This callback borrows client and api_base, which are locals of the current run, so it must
    // not be kept after the sync returns.
    const inpost_merchant::OfferAttachmentsFetch attachments = [&client, &api_base](
                                                                   std::string_view login, std::string_view offer_id,
                                                                   std::string_view token, nlohmann::json offer) {
      return inpost_merchant::inpost_merchant_offer_sync_attachments(api_base, client, login, offer_id, token,
                                                                     std::move(offer));
    };
    // The filter goes through unchanged, and the result of the sync is the result of the routine.
    return inpost_merchant::inpost_merchant_offer_sync(database, services, client, attachments, filter);
  };
}

}  // namespace

nlohmann::json inpost_merchant_offer_draft_document(std::string_view identity) {
  // nlohmann reads a braced list as an object when each element is a pair starting with a string,
  // so a three-item entry would turn its object into an array. The empty image list is spelled
  // array() because bare braces would not say which kind of value is meant. The tax rate is text,
  // while the amount and quantity are numbers.
  return {{"externalId", identity},
          {"product", {{"name", "Nowa oferta InPost"}, {"description", ""}, {"sku", identity}}},
          {"stock", {{"quantity", 0}, {"unit", "UNIT"}}},
          {"price", {{"grossPrice", {{"amount", 0.0}, {"currency", "PLN"}}}, {"taxRateInfo", {{"taxRate", "23"}}}}},
          {"shippingTime", "P2D"},
          {"images", nlohmann::json::array()}};
}

OfferPlatformAdapter inpost_merchant_offer_adapter() {
  OfferPlatformAdapter adapter;
  adapter.platform = OfferPlatform::InpostMerchant;
  adapter.draft = inpost_merchant_draft_plan;
  adapter.details = inpost_merchant_details;
  // This function already has the signature of the table's field, so it needs no wrapper.
  adapter.save = inpost_merchant::inpost_merchant_offer_save_details;
  adapter.upload_image = inpost_merchant_image_upload;
  adapter.categories = inpost_merchant_categories;
  adapter.editor_context = inpost_merchant_editor_context;
  // The member pointer names the slot of OfferPublishers that belongs to this platform, and
  // make_publisher builds the value for it. The sync pair below works the same way, so both halves
  // of a pair must stay on the same platform.
  adapter.publisher = &OfferPublishers::inpost_merchant;
  adapter.make_publisher = inpost_merchant_publisher;
  adapter.sync_routine = &offer_sync::OfferSyncRoutines::inpost_merchant;
  adapter.make_sync_routine = inpost_merchant_sync_routine;
  // Fields not assigned above keep their null defaults, which offer_operation reports as a missing
  // operation.
  return adapter;
}

}  // namespace kx::commerce
