// integrations/offers/offer_drafts.cpp
#include "integrations/offers/offer_drafts.h"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_replies.h"
#include "integrations/offers/offer_adapters.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"
#include "support/clock.h"

namespace kx::commerce {
namespace {

// The platforms with drafts (each has its details too).
Result<const OfferPlatformAdapter*> draft_adapter(std::string_view platform) {
  const OfferPlatformAdapter* adapter = offer_adapter_of(platform);
  // The details loader is demanded even for a caller that only wants the draft, because
  // create_marketplace_offer_draft later calls it without a check. Refusing here keeps a row from
  // being written that the command could not load.
  if (!adapter || !adapter->draft || !adapter->details)
    return fail(commerce_adapter_missing_error("offer create", platform));
  return adapter;
}

// The common part of both ways to create a draft; it returns the new row's id. The adapter must
// come from draft_adapter, since its draft pointer is called unchecked.
Result<std::int64_t> draft_insert(Database& database, const OfferEditorServices& services,
                                  const OfferPlatformAdapter& adapter, std::string_view account_name) {
  const std::string owner = TRY(account_current_owner(database));
  Clock& clock = clock_or_system(services.clock);
  // The account check and the mapping happen here, before the connection is locked, so this
  // function does not hold the lock while they run.
  OfferDraftPlan plan = TRY(adapter.draft(services, owner, account_name, clock.now_utc()));
  // An empty model must stop here, because the lines below dereference it.
  if (!plan.model) return fail(app_error_new_str(AppErrorKey::Offer, plan.invalid_event, plan.invalid_text));
  // Not on the marketplace yet, whatever the mapping reads from the document
  // (Erli's product id is the draft identity).
  plan.model->external_offer_id.reset();
  plan.model->sync_status = offers::OfferSyncStatus::LocalOnly;
  // The guard has to live until the insert returns, as the insert works on the connection it
  // holds.
  auto locked = TRY(db_lock_connection(database, plan.lock_event));
  // The clock is read a second time, so the row's time can be slightly later than the millisecond
  // in the draft's identity.
  return offers::offer_repo_insert_draft(locked.connection, *plan.model, plan.document, clock.now_utc());
}

}  // namespace

std::string offer_draft_identity(std::string_view prefix, WallTime now) {
  // The cast drops any part below a millisecond: 1.9996 seconds after the epoch gives 1999, and
  // the prefix ERLI-DRAFT- then yields ERLI-DRAFT-1999.
  const std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return std::string(prefix) + std::to_string(millis);
}

Result<std::int64_t> offer_create_platform_draft(Database& database, const OfferEditorServices& services,
                                                 std::string_view platform, std::string_view account_name) {
  const OfferPlatformAdapter* adapter = TRY(draft_adapter(platform));
  return draft_insert(database, services, *adapter, account_name);
}

Result<offers::OfferEditorContext> create_marketplace_offer_draft(Database& database,
                                                                  const OfferEditorServices& services,
                                                                  const CreateMarketplaceOfferDraftInput& input) {
  // The adapter is looked up here and not through offer_create_platform_draft, which returns only
  // an id, so one lookup serves both the insert and the details call.
  const OfferPlatformAdapter* adapter = TRY(draft_adapter(input.platform));
  const std::int64_t id = TRY(draft_insert(database, services, *adapter, input.account_name));
  return adapter->details(database, services, id);
}

void register_offer_draft_commands(Router& router) {
  router.task("create_marketplace_offer_draft", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // The input is parsed before the database is requested, so malformed input is reported ahead
    // of a missing session.
    auto input =
        ARG(args.record<CreateMarketplaceOfferDraftInput>("input", arg_reader<CreateMarketplaceOfferDraftInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.draft.database", AppErrorKey::ServerNoSession));
    AccountServer server{context.settings.account_server_url, *database};
    const OfferEditorServices services = offer_editor_services(context, server);
    return write_reply(create_marketplace_offer_draft(*database, services, input),
                       offers::write_offer_editor_context_json);
  });
}

}  // namespace kx::commerce
