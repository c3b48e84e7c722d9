// integrations/offers/erli_offer_adapter.cpp
//
// Erli's entry of the offer operations' table: drafts, details, saves, the
// push and the offer sync; no picture upload, no categories ([]) and no
// editor context ({}); of the return operations only the synchronisation.
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "integrations/erli/client.h"
#include "integrations/erli/commands.h"
#include "integrations/erli/offer_details.h"
#include "integrations/erli/offer_publish.h"
#include "integrations/erli/offer_sync.h"
#include "integrations/erli/offers.h"
#include "integrations/erli/returns.h"
#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/return_sync_commands.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"

namespace kx::commerce {
namespace {

// Fits Erli's functions to the shared operations table and supplies the document a new Erli draft
// starts from. erli_offer_adapter fills the record; its wrappers pass calls on with Erli's
// services, and the operations Erli lacks either answer with an empty value or stay unset.
// Planning a draft first looks up the account's key, so an account without one fails before a
// document is built. Publishing and sync are made by factories whose callables run later and hold
// the database by reference.
Result<OfferDraftPlan> erli_draft_plan(const OfferEditorServices& services, std::string_view owner,
                                       std::string_view account, WallTime now) {
  (void)TRY(erli::erli_command_key(services.erli, account));
  OfferDraftPlan plan;
  const std::string identity = offer_draft_identity("ERLI-DRAFT-", now);
  plan.document = erli_offer_draft_document(identity);
  // Read back from the new document, so the model and the document can't differ in identity or
  // starting values.
  plan.model = erli::erli_offer_to_model(owner, account, plan.document);
  plan.invalid_event = "erli.offer.draft.invalid";
  plan.invalid_text = "could not create Erli offer draft";
  plan.lock_event = "erli.offer.draft.lock";
  return plan;
}

Result<offers::OfferEditorContext> erli_details(Database& database, const OfferEditorServices& services,
                                                std::int64_t id) {
  return erli::erli_offer_load_details(database, services.erli, id);
}

// Succeeds with an empty list, so callers need no special case for this platform.
Result<std::vector<nlohmann::json>> erli_categories(Database&, const OfferEditorServices&,
                                                    const offer_editor::OfferCategoriesQuery&) {
  return std::vector<nlohmann::json>{};
}

// Returns an explicit empty object, since a default json value would be null.
Result<nlohmann::json> erli_editor_context(Database&, const OfferEditorServices&,
                                           const offer_editor::OfferEditorContextQuery&) {
  return nlohmann::json::object();
}

// The services are fixed when the publisher is made, while the HTTP client is created for each
// publish. The database must outlive the publisher.
OfferPublisher erli_publisher(AppContext& context, Database& database, const AccountServer& server) {
  return [&database, services = erli::erli_command_services(context, server)](std::int64_t offer_id) {
    const HttpClient client = erli::erli_http_client();
    return erli::erli_offer_publish(database, services, client, offer_id);
  };
}

// Services and client are both built on each run. The context, database and server are held by
// reference and must outlive the routine.
offer_sync::OfferSyncRoutine erli_sync_routine(AppContext& context, Database& database, const AccountServer& server) {
  return [&context, &database, &server](const std::optional<std::string>& filter) {
    const erli::ErliServices services = erli::erli_command_services(context, server);
    const HttpClient client = offer_http_client_or_plain();
    return erli::erli_offer_sync(database, services, client, filter);
  };
}

Result<returns::ReturnSyncSummary> erli_return_sync(Database& database, const ReturnSyncServices& services,
                                                    const std::optional<std::string>& account) {
  // Created in any case, but used only when the services bring no client of their own. As a local
  // it lives until the sync has returned.
  const HttpClient fallback = erli::erli_http_client();
  return erli::sync_erli_returns(database, services.erli, services.erli_client ? *services.erli_client : fallback,
                                 account);
}

}  // namespace

// The starting document: inactive, with zero price and stock, no images and a dispatch time of two
// days. The identity is both external id and SKU, so a new draft can be matched by either.
nlohmann::json erli_offer_draft_document(std::string_view identity) {
  nlohmann::json item = {{"type", "TEXT"}, {"content", "<p></p>"}};
  // The description has one section with one empty paragraph, the same shape
  // offer_description_sections_json gives for an offer without parts.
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

// upload_image and return_money are not set and keep the record's defaults, so users of the table
// must allow for their absence.
OfferPlatformAdapter erli_offer_adapter() {
  OfferPlatformAdapter adapter;
  adapter.platform = OfferPlatform::Erli;
  adapter.draft = erli_draft_plan;
  adapter.details = erli_details;
  adapter.save = erli::erli_offer_save_details;
  adapter.categories = erli_categories;
  adapter.editor_context = erli_editor_context;
  // Names the publishers' slot that make_publisher's callable belongs to; the sync pair below
  // works the same way.
  adapter.publisher = &OfferPublishers::erli;
  adapter.make_publisher = erli_publisher;
  adapter.sync_routine = &offer_sync::OfferSyncRoutines::erli;
  adapter.make_sync_routine = erli_sync_routine;
  adapter.return_sync = erli_return_sync;
  return adapter;
}

}  // namespace kx::commerce
