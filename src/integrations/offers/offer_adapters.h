// integrations/offers/offer_adapters.h
//
// The table of per-platform operations: one entry per OfferPlatform, each
// filled by its platform's own file (allegro_offer_adapter.cpp,
// erli_offer_adapter.cpp, inpost_merchant_offer_adapter.cpp,
// manual_offer_adapter.cpp). An operation a platform does not have is left
// empty; a command that finds it empty (or meets a text that is no
// platform) answers commerce_adapter_missing_error for its operation, with
// the platform text as it was read. The commands parse the platform once and
// never compare platform texts themselves.
//
// What the platforms have today:
//   operation          allegro  erli        inpost_merchant  manual
//   draft, details,    yes      yes         yes              -
//   save
//   image upload       yes      -           yes              -
//   categories         yes      [] always   yes              -
//   editor context     yes      {} always   yes              -
//   publish            yes      yes         yes              nothing to publish
//   offer sync         yes      yes         yes              -
//   return money       yes      -           -                -
//   return sync        yes      yes         -                -
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_arguments.h"
#include "domain/offers/offer_records.h"
#include "domain/returns/return_sync_summary.h"
#include "integrations/allegro/returns_money.h"
#include "integrations/offers/offer_editor_services.h"
#include "integrations/offers/offer_editor_steps.h"
#include "integrations/offers/offer_platform.h"
#include "integrations/offers/offer_publish_commands.h"
#include "integrations/offers/offer_sync_run.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/time.h"

namespace kx {
class Database;
struct AppContext;
struct AccountServer;
}  // namespace kx

namespace kx::commerce {

struct ReturnSyncServices;

// A new local draft of a platform: its minimal document, the fields mapped
// from it (none when the mapping refused the document) and the failure texts
// of its insert.
struct OfferDraftPlan {
  std::optional<offers::OfferModel> model;
  nlohmann::json document;
  std::string_view invalid_event;
  std::string_view invalid_text;
  std::string_view lock_event;
};

// What the marketplace money operations of a return case need from outside
// in one command run.
struct ReturnMoneyServices {
  allegro::AllegroReturnServices allegro;
};

// The money operations of a return case on its platform.
struct ReturnMoneyOperations {
  Status (*reject)(Database& database, const ReturnMoneyServices& services, std::int64_t id, std::string_view code,
                   const std::optional<std::string>& reason) = nullptr;
  Result<std::string> (*refund)(Database& database, const ReturnMoneyServices& services, std::int64_t id) = nullptr;
  Result<std::string> (*claim_commission)(Database& database, const ReturnMoneyServices& services,
                                          std::int64_t id) = nullptr;
  Result<std::string> (*refresh_commission)(Database& database, const ReturnMoneyServices& services,
                                            std::int64_t id) = nullptr;
};

// The publisher and the sync routine of a command run are built from the
// running application (tests put their own into OfferPublishers and
// OfferSyncRoutines); `context`, `database` and `server` outlive them.
using OfferPublisherMaker = OfferPublisher (*)(AppContext& context, Database& database, const AccountServer& server);
using OfferSyncRoutineMaker = offer_sync::OfferSyncRoutine (*)(AppContext& context, Database& database,
                                                               const AccountServer& server);

struct OfferPlatformAdapter {
  OfferPlatform platform = OfferPlatform::Manual;

  // The draft's document and mapping; the account is checked first (a
  // token to be had, a connected login). `now` names the draft.
  Result<OfferDraftPlan> (*draft)(const OfferEditorServices& services, std::string_view owner, std::string_view account,
                                  WallTime now) = nullptr;
  // The platform document fetched, mapped and stored.
  Result<offers::OfferEditorContext> (*details)(Database& database, const OfferEditorServices& services,
                                                std::int64_t id) = nullptr;
  // The edited document stored as the pending change.
  Status (*save)(Database& database, Clock& clock, std::int64_t id, std::int64_t expected_revision,
                 nlohmann::json editable_payload) = nullptr;
  // A checked picture uploaded; its address.
  Result<std::string> (*upload_image)(Database& database, const OfferEditorServices& services,
                                      const offers::UploadMarketplaceOfferImageInput& input) = nullptr;
  Result<std::vector<nlohmann::json>> (*categories)(Database& database, const OfferEditorServices& services,
                                                    const offer_editor::OfferCategoriesQuery& query) = nullptr;
  Result<nlohmann::json> (*editor_context)(Database& database, const OfferEditorServices& services,
                                           const offer_editor::OfferEditorContextQuery& query) = nullptr;

  // A local offer only: a push publishes nothing.
  bool nothing_to_publish = false;
  // The run's publisher of this platform and how the command builds it.
  OfferPublisher OfferPublishers::*publisher = nullptr;
  OfferPublisherMaker make_publisher = nullptr;

  // The run's offer sync routine of this platform and how the command
  // builds it.
  offer_sync::OfferSyncRoutine offer_sync::OfferSyncRoutines::*sync_routine = nullptr;
  OfferSyncRoutineMaker make_sync_routine = nullptr;

  // The return case operations.
  const ReturnMoneyOperations* return_money = nullptr;
  Result<returns::ReturnSyncSummary> (*return_sync)(Database& database, const ReturnSyncServices& services,
                                                    const std::optional<std::string>& account) = nullptr;
};

// Each platform's entry, from its own file.
OfferPlatformAdapter allegro_offer_adapter();
OfferPlatformAdapter erli_offer_adapter();
OfferPlatformAdapter inpost_merchant_offer_adapter();
OfferPlatformAdapter manual_offer_adapter();

// The table's entry of a platform.
const OfferPlatformAdapter& offer_adapter(OfferPlatform platform);

// The entry of a platform text, none for a text that is no platform.
const OfferPlatformAdapter* offer_adapter_of(std::string_view platform);

// The operation `member` of the platform text, or
// commerce_adapter_missing_error(operation, platform) when the text is no
// platform or the platform lacks it.
template <class Operation>
[[nodiscard]] Result<Operation> offer_operation(std::string_view platform, Operation OfferPlatformAdapter::*member,
                                                std::string_view operation) {
  if (const OfferPlatformAdapter* adapter = offer_adapter_of(platform))
    if (Operation found = adapter->*member) return found;
  return fail(commerce_adapter_missing_error(operation, platform));
}

// The shared HTTP client of the integrations, or a plain one when it cannot
// be had (the process stops when libcurl cannot be initialised at all).
HttpClient offer_http_client_or_plain();

}  // namespace kx::commerce
