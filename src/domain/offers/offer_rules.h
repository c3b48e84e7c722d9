// domain/offers/offer_rules.h
//
// The rules every stored offer obeys: the validation gate that each write of
// an `OfferModel` passes first, the status and sync-status texts read back
// from rows and arguments, the transition rule of the status command, and
// the normalising of the form's optional texts.
//
// Validation (first failure wins; lengths in UTF-8 bytes, blank = nothing
// left after removing Unicode white space at both ends):
//   1. owner 256, title 200, sku 128, currency 3, tax_rate 16,
//      condition_code 64: not blank and within the limit (untrimmed), else
//      "invalid offer field: {field}";
//   2. the currency: three ASCII capitals;
//   3. the price: finite and not below zero (-0.0 passes);
//   4. the quantity: not negative;
//   5. an ACTIVE offer: a price above zero;
//   6. a present EAN (empty counts): 8, 12, 13 or 14 ASCII digits;
//   7. present optional texts within account_name 256, external_offer_id
//      256, marketplace 128, category 256, brand 128, description 40000,
//      primary_image_url 2048, else "offer field {field} is too long".
// The model's account name and marketplace are plain texts; an empty one is
// absent. Every failure is Offer "offer.model.invalid" with the message as
// detail. Nothing is trimmed or changed here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/offers/offer_model.h"
#include "domain/offers/offer_records.h"
#include "support/app_error.h"

namespace kx::offers {

[[nodiscard]] Status offer_model_validate(const OfferModel& model);

// The validation failure with `message` as detail (also used where a rule is
// checked against the stored status).
AppError offer_model_invalid(std::string message);

// Exact, case-sensitive: "DRAFT" ... "ERROR", "LOCAL_ONLY" ... "CONFLICT".
[[nodiscard]] Result<OfferStatus> offer_status_parse(std::string_view text);
[[nodiscard]] Result<OfferSyncStatus> offer_sync_status_parse(std::string_view text);

// The status command's rule: each status may be set again; DRAFT and ERROR go
// to DRAFT or READY, READY on to ACTIVE, ACTIVE and PAUSED between each
// other; every status may end, ENDED is final, nothing is moved to ERROR by
// the user (ERROR to itself excepted).
bool offer_status_transition_allowed(OfferStatus from, OfferStatus to);

// Trimmed of Unicode white space; absent when absent or blank.
std::optional<std::string> optional_text_normalize(const std::optional<std::string>& text);

}  // namespace kx::offers
