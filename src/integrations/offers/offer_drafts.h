// integrations/offers/offer_drafts.h
//
// A new marketplace offer begins as a local draft: a row holding a minimal
// document of the platform (the form the editor edits and publishing later
// sends) and the fields mapped from it. Nothing is sent to the marketplace.
//
//   create_marketplace_offer_draft  input CreateMarketplaceOfferDraftInput
//                                   -> {"offer","sourcePayload","editablePayload"}
//
// `offer_create_platform_draft` (also the first step of a copy to another
// platform): a platform of the offer operations' table with drafts
// (offer_adapters.h: "allegro", "erli", "inpost_merchant"; else
// "commerce.adapter.missing" for "offer create"), the
// account checked (an Allegro or Erli token must be had; an InPost merchant
// login must be one of the connected ones, compared exactly), an identity
// from the current time in milliseconds ("ALG-DRAFT-{}", "ERLI-DRAFT-{}",
// "KARTONIX-{}"), the platform's draft document, its mapping, then
// offer_repo_insert_draft. Nothing is written when a step before the insert
// fails.
//
// A draft has no external offer id on any platform: it names no offer of the
// marketplace yet, so loading it answers from its stored documents and
// publishing creates it. (The Erli product's own id, "externalId", is the
// draft identity in the document.) Every draft is LOCAL_ONLY, whatever the
// platform's mapping says of a document read from the marketplace.
//
// The command then answers with offer_load_platform_details of the new
// offer; a failure there leaves the draft stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_records.h"
#include "integrations/offers/offer_editor_arguments.h"
#include "integrations/offers/offer_editor_services.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
class Router;
}  // namespace kx

namespace kx::commerce {

// "{prefix}{milliseconds since 1970-01-01T00:00:00Z}".
std::string offer_draft_identity(std::string_view prefix, WallTime now);

// The Erli product document and the InPost merchant offer document of a new
// draft (with their platforms' entries, erli_offer_adapter.cpp and
// inpost_merchant_offer_adapter.cpp).
nlohmann::json erli_offer_draft_document(std::string_view identity);
nlohmann::json inpost_merchant_offer_draft_document(std::string_view identity);

[[nodiscard]] Result<std::int64_t> offer_create_platform_draft(Database& database, const OfferEditorServices& services,
                                                               std::string_view platform,
                                                               std::string_view account_name);

// The command's body: the draft, then its details.
[[nodiscard]] Result<offers::OfferEditorContext> create_marketplace_offer_draft(
    Database& database, const OfferEditorServices& services, const CreateMarketplaceOfferDraftInput& input);

void register_offer_draft_commands(Router& router);

}  // namespace kx::commerce
