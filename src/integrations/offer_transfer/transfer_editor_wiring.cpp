// integrations/offer_transfer/transfer_editor_wiring.cpp
//
// The one place where the transfer meets the offer editor's operations: the
// draft creation, the details load, the three platforms' saves and the two
// image uploads, all on the running application's services. The account
// server handle and the editor's services live in one shared record that
// the operations keep alive.
#include "integrations/offer_transfer/transfer_editor.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "integrations/allegro/offer_details.h"
#include "integrations/allegro/offer_media.h"
#include "integrations/erli/offer_details.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/inpost_merchant/offer_media.h"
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

std::span<const std::uint8_t> bytes_of(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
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
    return allegro::allegro_offer_save_details(state->database, clock_or_system(state->services.clock), id, revision,
                                               payload);
  };
  editor.save_erli = [state](const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
    return erli::erli_offer_save_details(state->database, clock_or_system(state->services.clock), id, revision,
                                         payload);
  };
  editor.save_inpost_merchant = [state](const nlohmann::json& payload, std::int64_t id, std::int64_t revision) {
    return inpost_merchant::inpost_merchant_offer_save_details(state->database, clock_or_system(state->services.clock),
                                                               id, revision, payload);
  };
  editor.upload_allegro = [state](std::int64_t id, std::string_view bytes, std::string_view content_type) {
    return allegro::allegro_offer_upload_image(state->database, state->services.allegro, id, bytes_of(bytes),
                                               content_type);
  };
  editor.upload_inpost_merchant = [state](std::int64_t id, std::string_view bytes, std::string_view file_name,
                                          std::string_view content_type) {
    return inpost_merchant::inpost_merchant_offer_upload_image(state->database, state->services.inpost_merchant, id,
                                                               bytes_of(bytes), file_name, content_type);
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
