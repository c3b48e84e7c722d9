// integrations/allegro/offer_document.h
//
// The mapping between Allegro's product-offer documents and local offers:
// the document of a new offer, the readers of a document into an
// `OfferModel` (a list entry, a document Allegro returned, a document kept
// locally), its validation messages as offer issues, the partial update
// body sent back to Allegro (and the refusal of a pause, which Allegro has
// no state for), the clean-up of a document before it creates an offer, and
// the offer id of a Location address. Pure functions of their
// arguments: no input or output, no lock, nothing fails. The readers give
// nothing when a document lacks what they need; the caller words that.
//
// JSON pointers are RFC 6901; a pointer that leads nowhere, or through a
// value of another kind, finds nothing. Documents and bodies are
// nlohmann::json values, whose objects keep their members ordered by key.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_model.h"
#include "domain/offers/offer_records.h"
#include "support/app_error.h"

namespace kx::allegro {

// The top-level sections the update body compares, in the order it walks them.
inline constexpr std::string_view kOfferDocumentSections[] = {"productSet",
                                                              "b2b",
                                                              "attachments",
                                                              "fundraisingCampaign",
                                                              "additionalServices",
                                                              "compatibilityList",
                                                              "delivery",
                                                              "stock",
                                                              "publication",
                                                              "additionalMarketplaces",
                                                              "language",
                                                              "aiCoCreatedContent",
                                                              "category",
                                                              "name",
                                                              "parameters",
                                                              "payments",
                                                              "sellingMode",
                                                              "location",
                                                              "images",
                                                              "description",
                                                              "external",
                                                              "sizeTable",
                                                              "taxSettings",
                                                              "messageToSellerSettings",
                                                              "afterSalesServices",
                                                              "contact",
                                                              "discounts"};

// The document of a new, unpublished offer whose "/external/id" is
// `external_id`; every other member fixed (an INACTIVE, empty BUY_NOW offer).
nlohmann::json allegro_new_offer_body(std::string_view external_id);

// A list entry: none unless the document is an object with a text "id" and a
// text "name". SYNCED; status from "/publication/status" (INACTIVE -> PAUSED,
// anything unknown -> ERROR); no EAN, brand or description.
std::optional<offers::OfferModel> allegro_offer_base_fields(std::string_view owner, std::string_view account_name,
                                                            const nlohmann::json& document);

// A document Allegro returned: the list entry's fields, plus EAN, brand,
// condition, tax rate, description text, primary image and the issues.
std::optional<offers::OfferModel> allegro_remote_offer_to_local(std::string_view owner, std::string_view account_name,
                                                                const nlohmann::json& document);

// A document kept locally (a new draft, an edited document): none unless
// "name" is a text that is not blank (the title is trimmed). Unknown and
// INACTIVE states read as DRAFT; PENDING with an external offer id, else
// LOCAL_ONLY.
std::optional<offers::OfferModel> allegro_offer_document_to_local(std::string_view owner, std::string_view account_name,
                                                                  const nlohmann::json& document,
                                                                  const std::optional<std::string>& external_offer_id);

// "/validation/errors" (ERROR), "/validation/warnings" and "/warnings"
// (WARNING), one issue per element, key "offer_allegro_validation".
std::vector<offers::OfferIssue> allegro_offer_validation_issues(const nlohmann::json& document);

// The body of an update of an existing offer: the known sections that the
// pending document changed against the source document (null for a removed
// one, cut to what Allegro accepts), and the name, price, stock and
// publication status where the offer differs from the source document (all
// of them when `details` is null: the details were never loaded). A PAUSED
// offer sends no publication status of its own: Allegro has no pause, and
// allegro_offer_pause_refusal refuses the push of one Allegro does not hold
// as INACTIVE. Possibly empty.
nlohmann::json allegro_offer_patch_body(const offers::OfferRecord& offer, const offers::OfferEditorContext* details);

// A PAUSED offer that Allegro does not hold as INACTIVE (the source
// document's "/publication/status"; unknown without details) cannot be
// paused there: MarketplaceValidation "allegro.offer.unsupported_state",
// "Allegro does not expose a PAUSED state", notice
// "err_offer_pause_unsupported_allegro" (the seller ends the offer or
// activates it again). Any other offer: none.
std::optional<AppError> allegro_offer_pause_refusal(const offers::OfferRecord& offer,
                                                    const offers::OfferEditorContext* details);

// The document without null object members (at any depth; null array
// elements stay) and without its top-level "id", "createdAt", "updatedAt",
// "validation" and "warnings".
nlohmann::json allegro_offer_strip_readonly(nlohmann::json document);

// The trimmed segment after the first "/sale/product-offers/"; none when the
// marker is missing or the segment is empty.
std::optional<std::string> allegro_offer_id_from_url(std::string_view url);

// The seller's own reference of an offer: the text at "/external/id" (of a
// document or a list row), unless it is empty or not a text. A create
// carries it, and the seller's offer list names the offer by it.
std::optional<std::string> allegro_offer_reference(const nlohmann::json& document);

// The text at "/category/id", untrimmed, unless it is blank or not a text.
std::optional<std::string> allegro_offer_category_id(const nlohmann::json& document);

}  // namespace kx::allegro
