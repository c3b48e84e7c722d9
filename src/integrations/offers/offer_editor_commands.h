// integrations/offers/offer_editor_commands.h
//
// The offer editor's marketplace commands, each a task on the runtime
// (offer_editor_steps.h does the work):
//   upload_marketplace_offer_image        input UploadMarketplaceOfferImageInput -> the image URL
//   get_marketplace_offer_categories      id, parentId?, query?                  -> [entry]
//   get_marketplace_offer_editor_context  id, categoryId?, categoryQuery?,
//                                         categoryParentId?                      -> {context}
// The database lock is held only while the offer is read, never across a
// request; nothing is written. Without a database every command answers as
// without a session.
#pragma once

namespace kx {
class Router;

void register_offer_editor_commands(Router& router);

}  // namespace kx
