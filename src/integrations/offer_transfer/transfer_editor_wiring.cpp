// integrations/offer_transfer/transfer_editor_wiring.cpp
//
// The one place where the transfer meets the offer editor's operations.
//
// WIRING (at merge): the draft creation, the details load, the three save
// adapters and the two image uploads belong to the offer editor, which is
// being built beside this module. Until each is assigned below, the member
// stays empty and the transfer fails that step with
// commerce_adapter_missing_error ("no offer create adapter for platform
// allegro", ...), which fails the copy and is reported per account. Assign:
//   create_draft           <- offer_create_platform_draft(platform, account, database)
//   load_details           <- offer_load_platform_details(platform, database, id)
//   save_allegro           <- allegro_offer_save_details(payload, database, id, revision)
//   save_erli              <- erli_offer_save_details(payload, database, id, revision)
//   save_inpost_merchant   <- inpost_merchant_offer_save_details(payload, database, id, revision)
//   upload_allegro         <- allegro_offer_upload_image(id, bytes, content type, database)
//   upload_inpost_merchant <- inpost_merchant_offer_upload_image(database, id, bytes, file name, content type)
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
