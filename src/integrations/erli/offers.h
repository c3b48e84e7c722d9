// integrations/erli/offers.h
//
// The mapping between Erli product documents (addressed by the seller's own
// product id, "externalId") and local offers, for the offer editor and
// offer publishing: a product read into an `OfferModel`, the body that
// creates a product at Erli, the partial body that updates one (only what
// changed), the image list in the form Erli takes, and two guards. Pure
// functions of their arguments: no input or output, no lock. Nothing here
// fails except the two guards, whose AppErrors are logged when made.
//
// Documents and bodies are nlohmann::json values, whose objects keep their
// members ordered by key, the order in which they are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_model.h"
#include "support/app_error.h"

namespace kx::erli {

// The members of an offer that the create and update bodies take from the
// pending document unchanged; "images" and "status" are built.
inline constexpr std::string_view kOfferCopiedMembers[] = {"name", "price",       "stock",       "ean",
                                                           "sku",  "description", "dispatchTime"};

// None when the product has no usable "externalId" or "name".
std::optional<offers::OfferModel> erli_offer_to_model(std::string_view owner, std::string_view account_name,
                                                      const nlohmann::json& product);

// The body of a product that Erli does not hold yet: the copied members of
// the pending document (null kept), the images, defaults for a missing
// "name" ("Nowa oferta Erli"), "price" and "stock" (0) and "dispatchTime"
// (2 days), and "status" "active" for an ACTIVE offer, else "inactive".
nlohmann::json erli_offer_create_body(const nlohmann::json& pending, offers::OfferStatus status);

// Only the members whose pending value differs from the source's (by
// `erli_json_equal`); "images" only when the image URLs changed; "status"
// for ACTIVE, PAUSED and ENDED only when it differs from the source's.
// Possibly empty; a member cannot be removed this way.
nlohmann::json erli_offer_patch_body(const nlohmann::json& source, const nlohmann::json& pending,
                                     offers::OfferStatus status);

// JSON equality that keeps integers and floating-point numbers apart (5 and
// 5.0 differ), unlike nlohmann's operator==: the shared `json::same_json_value`.
bool erli_json_equal(const nlohmann::json& left, const nlohmann::json& right);

// The "externalId": a number as JSON writes it, a non-empty text as it is;
// none otherwise.
std::optional<std::string> erli_product_external_id(const nlohmann::json& product);

// Integration "erli.offer.platform", "offer does not belong to Erli", unless
// exactly "erli".
[[nodiscard]] Status erli_require_platform(std::string_view source_platform);
// The value (an empty text counts), else MarketplaceValidation
// "erli.offer.identity", "offer has no {label}".
[[nodiscard]] Result<std::string> erli_offer_external_id(const std::optional<std::string>& value,
                                                         std::string_view label);

// Images. An entry is a URL text or an object with "url" (else
// "internalUrl"); the member chosen must be a non-empty text.
std::optional<std::string> erli_image_entry_url(const nlohmann::json& entry);
// {"url": U} plus the entry's boolean "isVariantImage" and "isLifestyleImage".
std::optional<nlohmann::json> erli_image_entry_to_body(const nlohmann::json& entry);
// The entries with a URL, as bodies, in order.
nlohmann::json erli_images_to_body(const nlohmann::json& entries);
// The URLs of an image array, in order; not an array: none.
std::vector<std::string> erli_image_urls(const nlohmann::json* entries);

// Plain text of an HTML fragment: tags dropped ("<" to ">", each ">" a
// space), white space collapsed; none when nothing is left.
std::optional<std::string> erli_text_from_html(std::string_view html);

}  // namespace kx::erli
