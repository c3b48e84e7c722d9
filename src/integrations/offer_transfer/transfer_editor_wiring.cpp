// integrations/offer_transfer/transfer_editor_wiring.cpp
//
// The one place where the transfer meets the offer editor's operations: the
// draft creation, the details load, the three platforms' saves and the two
// image uploads (the saves and uploads taken from the offer operations'
// table), all on the running application's services. The account
// server handle and the editor's services live in one shared record that
// the operations keep alive.
#include "integrations/offer_transfer/transfer_editor.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/offer_details_commands.h"
#include "integrations/offers/offer_drafts.h"
#include "integrations/offers/offer_editor_services.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"

#include "support/clock.h"

namespace kx::offer_transfer {
namespace {

struct EditorState {
  explicit EditorState(Database& db) : database(db) {}
  Database& database;
  // The running application's account server, which the services' token
  // sources ask; none when the caller's services stand on their own.
  std::unique_ptr<AccountServer> server;
  commerce::OfferEditorServices services;
};

using commerce::OfferPlatform;

// The save of the platform's entry in the offer operations' table.
Status save_on(const EditorState& state, OfferPlatform platform, const nlohmann::json& payload, std::int64_t id,
               std::int64_t revision) {
  return commerce::offer_adapter(platform).save(state.database, clock_or_system(state.services.clock), id, revision,
                                                payload);
}

// The image upload of the platform's entry in the offer operations' table.
Result<std::string> upload_on(const EditorState& state, OfferPlatform platform, std::int64_t id, std::string_view bytes,
                              std::string_view file_name, std::string_view content_type) {
  offers::UploadMarketplaceOfferImageInput input;
  input.id = id;
  input.file_name = std::string(file_name);
  input.content_type = std::string(content_type);
  input.bytes.assign(bytes.begin(), bytes.end());
  return commerce::offer_adapter(platform).upload_image(state.database, state.services, input);
}

OfferTransferEditor editor_on(const std::shared_ptr<EditorState>& state, const ImageFetchPolicy& policy) {
  OfferTransferEditor editor;
  editor.create_draft = [state](std::string_view platform, std::string_view account) {
    return commerce::offer_create_platform_draft(state->database, state->services, platform, account);
  };
  editor.load_details = [state](std::string_view platform, std::int64_t id) {
    return commerce::offer_load_platform_details(platform, state->database, state->services, id);
  };
  editor.save_allegro = [state](const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
    return save_on(*state, OfferPlatform::Allegro, payload, id, revision);
  };
  editor.save_erli = [state](const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
    return save_on(*state, OfferPlatform::Erli, payload, id, revision);
  };
  editor.save_inpost_merchant = [state](const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
    return save_on(*state, OfferPlatform::InpostMerchant, payload, id, revision);
  };
  editor.upload_allegro = [state](std::int64_t id, std::string_view bytes, std::string_view content_type) {
    return upload_on(*state, OfferPlatform::Allegro, id, bytes, "", content_type);
  };
  editor.upload_inpost_merchant = [state](std::int64_t id, std::string_view bytes, std::string_view file_name,
                                          std::string_view content_type) {
    return upload_on(*state, OfferPlatform::InpostMerchant, id, bytes, file_name, content_type);
  };
  editor.fetch_image = [policy](std::string_view address) { return offer_image_fetch(address, policy); };
  return editor;
}

}  // namespace

OfferTransferEditor offer_transfer_editor(AppContext& context, Database& database) {
  auto state = std::make_shared<EditorState>(database);
  state->server = std::make_unique<AccountServer>(context.settings.account_server_url, database);
  state->services = commerce::offer_editor_services(context, *state->server);
  return editor_on(state, image_fetch_policy(context.settings));
}

OfferTransferEditor offer_transfer_editor(Database& database, const commerce::OfferEditorServices& services,
                                          const ImageFetchPolicy& policy) {
  auto state = std::make_shared<EditorState>(database);
  state->services = services;
  return editor_on(state, policy);
}

}  // namespace kx::offer_transfer
