// integrations/inpost_merchant/receiver_text.h
//
// The text clean-ups an InPost shipment body needs from an order's
// receiver: a street line split into street and building number, a phone
// number as bare digits, and an empty optional text taken as absent. Pure
// functions; the failures are logged AppErrors of kind Shipment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/app_error.h"

namespace kx::inpost_merchant {

// Tokens at runs of white space; from the last back to the second, the
// first holding an ASCII digit starts the building number (the first token
// when only it has one and the last has none: "12 Long Street"). Fails with
// "inpost.address.missing_building_number" (no digit at all) or
// "inpost.address.invalid_street_split" (one part empty).
[[nodiscard]] Result<std::pair<std::string, std::string>> inpost_split_street_building(std::string_view line);

// The digits of the phone; "PL" (any case) and 11 digits starting "48"
// drop the 48.
std::string inpost_normalize_phone(std::string_view phone, const std::optional<std::string>& country_code);

// None for a present empty text; otherwise unchanged (no trimming).
std::optional<std::string> non_empty_text(std::optional<std::string> text);

}  // namespace kx::inpost_merchant
