// integrations/offer_transfer/transfer_fields.h
//
// The platform-neutral record an offer passes through when it is copied to
// another platform (`OfferTransferFields`), read from the source offer's
// record and its editable document; what each target platform accepts
// (`OfferTransferCapabilities`); the title cut to a target's limit and the
// category id a source document holds. Platforms are the exact texts
// "allegro", "erli" and "inpost_merchant" (case matters). Pure work on
// values: no database, no network, no state.
//
// Reading never fails: a member that is missing, of the wrong JSON type or
// unreadable takes the default of its rule, and for the three known
// platforms the record fills in what the document lacks (title, sku, EAN,
// brand, a price of 0 or less, a currency that is not 3 bytes, the tax
// rate; an empty unit becomes "UNIT"). A source of any other platform
// ("manual") is read from its record alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/description_blueprint.h"
#include "domain/offers/offer_records.h"
#include "support/app_error.h"

namespace kx::offer_transfer {

using offers::OfferDescriptionPart;

struct OfferTransferCapabilities {
  std::string_view platform;
  std::size_t max_images = 0;
  bool copy_urls = false;                     // takes image addresses written into its document
  bool upload_copies = false;                 // images can be downloaded and uploaded to it
  bool upload_needs_published_offer = false;  // uploads need the offer to exist there already
  std::size_t max_title_len = 0;              // characters
  bool needs_category = false;
  bool operator==(const OfferTransferCapabilities&) const = default;
};

// The product-safety block: absent as a whole when all four texts are.
struct OfferTransferGpsr {
  std::optional<std::string> safety_information;
  std::optional<std::string> manufacturer_name;
  std::optional<std::string> manufacturer_email;
  std::optional<std::string> manufacturer_phone;
  bool operator==(const OfferTransferGpsr&) const = default;
};

struct OfferTransferFields {
  std::string title;  // not yet cut to the target's limit
  std::string sku;
  std::optional<std::string> ean;
  std::optional<std::string> brand;
  std::vector<OfferDescriptionPart> description_parts;
  std::vector<std::string> images;  // addresses, in order
  double price = 0;                 // gross, major units
  std::string currency;             // as read; normalised when written
  std::int64_t quantity = 0;
  std::string unit;
  std::optional<std::string> tax_rate;  // normalised (offer_tax_rate_normalize)
  std::optional<std::int64_t> handling_days;
  std::optional<OfferTransferGpsr> gpsr;
  bool operator==(const OfferTransferFields&) const = default;
};

// The fixed record of a target platform; any other text fails with
// Integration "offer.transfer.platform.unsupported", "offer transfer is not
// supported for platform {platform}".
[[nodiscard]] Result<OfferTransferCapabilities> offer_transfer_capabilities(std::string_view platform);

// "/category/id" of an Allegro document, "/product/categoryId" of an InPost
// merchant one, trimmed; none when blank or not a text, and always none for
// other platforms (Erli included).
std::optional<std::string> offer_payload_category_id(std::string_view platform, const nlohmann::json& payload);

// The fields of the source offer; `payload` is its editable document.
OfferTransferFields offer_transfer_fields_from_payload(const offers::OfferRecord& record,
                                                       const nlohmann::json& payload);

// The trimmed title when it has at most `limit` characters; else its first
// `limit` characters, cut back to their last blank when at least limit / 2
// characters precede it, end-trimmed.
std::string offer_title_truncate(std::string_view title, std::size_t limit);

// Appends `text` unchanged unless it is blank or already in the list
// (exact comparison).
void push_unique_text(std::vector<std::string>& list, std::string_view text);

// The reading rules, exposed for their tests.
//
// A VAT rate: trimmed, "," as ".", only digits and "." kept, read as a
// decimal; 0 or less "0", else rounded to two decimals and written in the
// shortest form (23, 8.5, 22.76). None when nothing readable is left.
std::optional<std::string> offer_tax_rate_normalize(std::string_view text);
// Handling time in whole days of "PT0S", "PT{n}H" ((n + 23) / 24, toward
// zero) or "P{n}D" (trimmed, any letter case); none otherwise.
std::optional<std::int64_t> iso_duration_days(std::string_view text);
// The first Allegro product parameter whose upper-cased name is one of
// `names` decides: its first value, trimmed, when that is a non-blank text.
std::optional<std::string> allegro_product_parameter_value(const nlohmann::json& payload,
                                                           std::span<const std::string_view> names);
// The parts of "/description/sections".
std::vector<OfferDescriptionPart> offer_description_parts_from_sections(const nlohmann::json& payload);
// One markup part of the sanitised HTML, none when it is blank.
std::vector<OfferDescriptionPart> offer_description_parts_from_html(std::string_view html);

}  // namespace kx::offer_transfer
