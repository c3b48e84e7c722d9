// integrations/offer_transfer/transfer_editor_wiring.cpp
//
// The one place where the transfer meets the offer editor's operations.
//
// WIRING (at merge): the draft creation, the details load, the three save
// adapters and the two image uploads belong to the offer editor, which was
// built beside this module. Until each is assigned below, the member stays
// empty and the transfer fails that step with commerce_adapter_missing_error
// ("no offer create adapter for platform allegro", ...), which fails the copy
// and is reported per account. The editor's calls take an AccountServer and
// the commerce OfferEditorServices built from it, which must outlive the
// returned record: keep both in one shared_ptr captured by the lambdas.
//   state = make_shared<{AccountServer server{settings.account_server_url, database};
//                        commerce::OfferEditorServices services = offer_editor_services(context, server);}>
//   create_draft           <- commerce::offer_create_platform_draft(database, services, platform, account)
//   load_details           <- commerce::offer_load_platform_details(platform, database, services, id)
//   save_allegro           <- allegro::allegro_offer_save_details(database, clock, id, revision, payload)
//   save_erli              <- erli::erli_offer_save_details(database, clock, id, revision, payload)
//   save_inpost_merchant   <- inpost_merchant::inpost_merchant_offer_save_details(database, clock, id, revision, payload)
//   upload_allegro         <- allegro_offer_upload_image(id, bytes, content type, database)
//   upload_inpost_merchant <- inpost_merchant_offer_upload_image(database, id, bytes, file name, content type)
// and kx_integrations_commerce joins this module's DEPS.
#include "integrations/offer_transfer/transfer_editor.h"

#include "lib/app_context.h"

namespace kx::offer_transfer {

OfferTransferEditor offer_transfer_editor(AppContext& context, Database& database) {
  (void)database;  // taken by the editor's operations once they are wired in
  OfferTransferEditor editor;
  const ImageFetchPolicy policy = image_fetch_policy(context.settings);
  editor.fetch_image = [policy](std::string_view address) { return offer_image_fetch(address, policy); };
  return editor;
}

}  // namespace kx::offer_transfer
