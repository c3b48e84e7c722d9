// integrations/inpost_merchant/offers.h
//
// The small routines that the offer catalogue, offer publishing and stock
// share for the InPost merchant platform's offer documents: the mapping of
// an offer onto the local offer model, an offer's address, two identity
// guards, the error of a failed reply, attachment and category readers, and
// two texts for log lines. Pure functions of their arguments; the AppErrors
// are logged when made. JSON pointers are RFC 6901; a pointer that leads
// nowhere, or through a value of another kind, finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_model.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx::inpost_merchant {

// None when "/product/name" is not a text or is blank.
std::optional<offers::OfferModel> inpost_merchant_offer_to_model(std::string_view owner, std::string_view account_name,
                                                                 const nlohmann::json& offer,
                                                                 const nlohmann::json& metadata_document,
                                                                 const std::optional<std::string>& external_id);

// "{api_base}/v1/organizations/{org}/offers/{offer}", both percent-encoded.
std::string inpost_merchant_offer_url(std::string_view api_base, std::string_view organisation_id,
                                      std::string_view offer_id);

// Integration "inpost_merchant.offer.platform" unless exactly "inpost_merchant".
[[nodiscard]] Status inpost_merchant_require_platform(std::string_view source_platform);
// The value (an empty text counts), else MarketplaceValidation
// "inpost_merchant.offer.identity", "offer has no {label}".
[[nodiscard]] Result<std::string> inpost_merchant_offer_external_id(const std::optional<std::string>& value,
                                                                    std::string_view label);

// "message" (or, when absent, "detail") when it is a text; else the default
// text; at most 500 characters.
std::string inpost_merchant_error_message(const nlohmann::json& body);
// Kind by status (400/404/422 validation, 401 authentication, 403
// permission, 409 conflict, 429 rate limit, else unavailable), detail
// "status={status text} {message}".
AppError inpost_merchant_http_error(std::string_view event, std::uint16_t status, const nlohmann::json& body);

// Name and URL of an attachment or image entry.
std::optional<std::pair<std::string, std::string>> inpost_merchant_attachment_parse(const nlohmann::json& entry);

// {"id","name","leaf","path","children"} or none.
std::optional<nlohmann::json> inpost_merchant_category_normalize(const nlohmann::json& node);
std::vector<nlohmann::json> inpost_merchant_category_list_normalize(const std::vector<nlohmann::json>& nodes);

// For log lines only: the first claim (by name) whose lower-cased name holds
// "org" or "tenant" or equals "sub", as "{name}={value as JSON, 80 chars}".
std::optional<std::string> inpost_token_org_claim_text(const nlohmann::json& claims);
// The header's value when every byte is printable ASCII or a tab, else "-".
std::string http_header_text_or_dash(const std::vector<HttpHeader>& headers, std::string_view name);

// The first pointer that finds a text: that text unless it is blank (then
// none); none when no pointer finds a text.
std::optional<std::string> json_first_nonblank_pointer_text(const nlohmann::json& value, std::string_view first,
                                                            std::string_view second, std::string_view third);

}  // namespace kx::inpost_merchant
