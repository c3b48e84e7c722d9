// integrations/offers/allegro_offer_adapter.cpp
//
// Allegro's entry of the offer operations' table: every offer operation and
// every marketplace return operation.
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "integrations/allegro/offer_categories.h"
#include "integrations/allegro/offer_context.h"
#include "integrations/allegro/offer_details.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_media.h"
#include "integrations/allegro/offer_publish.h"
#include "integrations/allegro/offer_services.h"
#include "integrations/allegro/offer_sync.h"
#include "integrations/allegro/orders.h"
#include "integrations/allegro/returns_import.h"
#include "integrations/allegro/returns_money.h"
#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/return_sync_commands.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"

namespace kx::commerce {
namespace {

// Fits Allegro's own functions to the signatures of the shared operations table.
// allegro_offer_adapter fills one record with them; most wrappers only pick Allegro's service set
// out of the shared services, pass the call on and return its result or failure unchanged.
// Publishing and offer sync work in two stages: a factory binds what the work needs and returns a
// callable that runs later. A draft is only planned here: the account's token is looked up first,
// so an account without one fails before anything is built, and the plan then carries the
// document, its model and the event names to the caller.
Result<OfferDraftPlan> allegro_draft_plan(const OfferEditorServices& services, std::string_view owner,
                                          std::string_view account, WallTime now) {
  (void)TRY(allegro::allegro_offer_account_token(services.allegro, account));
  OfferDraftPlan plan;
  // The identity is made from the prefix and the caller's time, so this function reads no clock of
  // its own.
  const std::string identity = offer_draft_identity("ALG-DRAFT-", now);
  plan.document = allegro::allegro_new_offer_body(identity);
  // The model is derived from the document just built, not filled separately, so the two describe
  // the same draft.
  plan.model = allegro::allegro_offer_document_to_local(owner, account, plan.document, std::nullopt);
  // Nothing is reported here; the event names and the text travel in the plan for the code that
  // carries it out.
  plan.invalid_event = "allegro.offer.draft.invalid";
  plan.invalid_text = "could not create Allegro offer draft";
  plan.lock_event = "allegro.offer.draft.lock";
  return plan;
}

Result<offers::OfferEditorContext> allegro_details(Database& database, const OfferEditorServices& services,
                                                   std::int64_t id) {
  return allegro::allegro_offer_load_details(database, services.allegro, id);
}

// Unpacks the input: only the offer id, the bytes and the content type reach Allegro's upload.
Result<std::string> allegro_image_upload(Database& database, const OfferEditorServices& services,
                                         const offers::UploadMarketplaceOfferImageInput& input) {
  return allegro::allegro_offer_upload_image(database, services.allegro, input.id, input.bytes, input.content_type);
}

Result<std::vector<nlohmann::json>> allegro_categories(Database& database, const OfferEditorServices& services,
                                                       const offer_editor::OfferCategoriesQuery& query) {
  return allegro::allegro_offer_categories(database, services.allegro, query.id, query.parent_id, query.query);
}

// Copies the shared query into Allegro's own query type. The members are given by position (offer
// id, category id, category text, parent id), so a reordering of that struct must be followed
// here.
Result<nlohmann::json> allegro_editor_context(Database& database, const OfferEditorServices& services,
                                              const offer_editor::OfferEditorContextQuery& query) {
  return allegro::allegro_offer_editor_context(
      database, services.allegro,
      allegro::AllegroEditorContextQuery{query.id, query.category_id, query.category_query, query.category_parent_id});
}

// The services are built once, when the publisher is made, and kept inside it. The database is
// held by reference and must outlive the publisher.
OfferPublisher allegro_publisher(AppContext& context, Database& database, const AccountServer& server) {
  return [&database, services = allegro::allegro_offer_services(context, server)](std::int64_t offer_id) {
    return allegro::allegro_offer_publish(database, services, offer_id);
  };
}

// Unlike the publisher, the routine builds its services and HTTP client anew on each run. It holds
// the context, database and server by reference, so all three must outlive it.
offer_sync::OfferSyncRoutine allegro_sync_routine(AppContext& context, Database& database,
                                                  const AccountServer& server) {
  return [&context, &database, &server](const std::optional<std::string>& filter) {
    Clock& clock = context.clock();
    allegro::AllegroOfferSyncServices services;
    services.offers = allegro::allegro_offer_services(context, server);
    // Handed over as a callback, so the sync itself decides when the tokens are loaded. It refers
    // to the server and the clock, which stay valid for the whole run.
    services.hydrate_tokens = [&server, &clock] { return account_ensure_tokens_hydrated(server, clock); };
    const HttpClient client = allegro::allegro_http_client();
    return allegro::allegro_offer_sync(database, services, client, filter);
  };
}

// The one return money operation with a bare Status; the other three give back a text on success.
Status allegro_return_reject(Database& database, const ReturnMoneyServices& services, std::int64_t id,
                             std::string_view code, const std::optional<std::string>& reason) {
  return allegro::allegro_return_reject(database, services.allegro, id, code, reason);
}

Result<std::string> allegro_return_refund(Database& database, const ReturnMoneyServices& services, std::int64_t id) {
  return allegro::allegro_return_refund(database, services.allegro, id);
}

Result<std::string> allegro_commission_claim(Database& database, const ReturnMoneyServices& services, std::int64_t id) {
  return allegro::allegro_return_claim_commission(database, services.allegro, id);
}

Result<std::string> allegro_commission_refresh(Database& database, const ReturnMoneyServices& services,
                                               std::int64_t id) {
  return allegro::allegro_return_refresh_commission(database, services.allegro, id);
}

// Filled by position: reject, refund, claim, refresh. The last three share one signature, so
// swapping them would still compile and run the wrong money operation.
constexpr ReturnMoneyOperations kAllegroReturnMoney{allegro_return_reject, allegro_return_refund,
                                                    allegro_commission_claim, allegro_commission_refresh};

Result<returns::ReturnSyncSummary> allegro_return_sync(Database& database, const ReturnSyncServices& services,
                                                       const std::optional<std::string>& account) {
  return allegro::sync_allegro_returns(database, services.allegro, account);
}

}  // namespace

// Builds a fresh record on each call; it holds only function pointers, member pointers and one
// address, so copying it is cheap.
OfferPlatformAdapter allegro_offer_adapter() {
  OfferPlatformAdapter adapter;
  adapter.platform = OfferPlatform::Allegro;
  adapter.draft = allegro_draft_plan;
  adapter.details = allegro_details;
  // Assigned without a wrapper, because its signature already fits the table.
  adapter.save = allegro::allegro_offer_save_details;
  adapter.upload_image = allegro_image_upload;
  adapter.categories = allegro_categories;
  adapter.editor_context = allegro_editor_context;
  // A pointer to member: it names the publishers' slot that belongs to this platform, and
  // make_publisher supplies the callable for it. The two must name the same platform, as must the
  // sync pair below.
  adapter.publisher = &OfferPublishers::allegro;
  adapter.make_publisher = allegro_publisher;
  adapter.sync_routine = &offer_sync::OfferSyncRoutines::allegro;
  adapter.make_sync_routine = allegro_sync_routine;
  // The address stays valid because the constant has static storage.
  adapter.return_money = &kAllegroReturnMoney;
  adapter.return_sync = allegro_return_sync;
  return adapter;
}

}  // namespace kx::commerce
