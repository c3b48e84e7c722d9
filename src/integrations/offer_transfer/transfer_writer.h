// integrations/offer_transfer/transfer_writer.h
//
// The last step of an offer copy: the platform-neutral fields written into
// the target draft's document. The writer copies the draft's editable
// document and sets, by JSON pointer and in a fixed order per platform, the
// members the target uses for each field, in the target's forms (prices as
// text, minor units or a number; handling time as a duration or a period;
// images in the platform's shape; the description as sections or one HTML
// text). Every other member of the draft stays. Pure work on values.
//
// The title is cut to the target's maxTitleLen and the image list to its
// first maxImages entries; the category comes from the options alone
// (trimmed, ignored when blank) and goes to Allegro's two category members
// and InPost's "/product/categoryId", never to Erli.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/offer_transfer/transfer_fields.h"
#include "integrations/offer_transfer/transfer_options.h"
#include "support/app_error.h"

namespace kx::offer_transfer {

// The new document, or the Integration failure of an unsupported target
// ("offer.transfer.platform.unsupported"), before anything is copied.
[[nodiscard]] Result<nlohmann::json> offer_transfer_fields_to_payload(std::string_view platform,
                                                                      const nlohmann::json& base,
                                                                      const OfferTransferFields& fields,
                                                                      const TransferOptions& options);

// The options' category id, trimmed; none when missing or blank.
std::optional<std::string> transfer_options_category_id(const TransferOptions& options);

// Trimmed and upper-cased; anything but 3 bytes long becomes "PLN".
std::string offer_currency_normalize(std::string_view currency);
// Trimmed; empty becomes "UNIT", anything else is upper-cased.
std::string offer_unit_normalize(std::string_view unit);
// One section per part, each with one TEXT or IMAGE item; no parts give one
// section with the TEXT item "<p></p>".
nlohmann::json offer_description_sections_json(const std::vector<OfferDescriptionPart>& parts);

}  // namespace kx::offer_transfer
