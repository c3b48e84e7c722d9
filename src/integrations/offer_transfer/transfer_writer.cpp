// integrations/offer_transfer/transfer_writer.cpp
#include "integrations/offer_transfer/transfer_writer.h"

#include <algorithm>
#include <span>

#include "integrations/offer_transfer/json_pointer.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;

// Two decimals from the amount in whole minor units (halves away from zero),
// so 0.005 is never written as 0.00 through a binary rounding.
std::string two_decimals(double amount) { return money_from_minor_units_pln(money_to_minor_units(amount)).amount; }

// Gives a readable rate two decimals, so "23" becomes "23.00". Text that parse_decimal can't read
// is passed on unchanged instead of failing the copy.
std::string tax_rate_two_decimals(const std::string& rate) {
  const auto value = parse_decimal(rate);
  return value ? two_decimals(*value) : rate;
}

// Joins the HTML fragments of all parts into one text. The cursor keeps the position between
// calls, and the loop ends when it returns no fragment.
std::string html_of(const std::vector<OfferDescriptionPart>& parts) {
  std::string html;
  offers::DescriptionPartsCursor cursor{std::span<const OfferDescriptionPart>(parts)};
  while (auto fragment = offers::offer_description_html_parts_next(cursor)) html += *fragment;
  return html;
}

// Expects a title and an image list already cut to the platform's limits by
// offer_transfer_fields_to_payload. Optional fields that are missing are skipped, not cleared, so
// the draft keeps whatever it held at that pointer. EAN and brand are not written for this target.
void write_allegro(Json& document, const OfferTransferFields& fields, const std::string& title,
                   std::span<const std::string> images, const std::optional<std::string>& category) {
  json_pointer_set(document, "/name", title);
  json_pointer_set(document, "/external/id", fields.sku);
  json_pointer_set(document, "/images", Json(std::vector<std::string>(images.begin(), images.end())));
  json_pointer_set(document, "/description/sections", offer_description_sections_json(fields.description_parts));
  // The price goes out as text with two decimals: 19.9 becomes "19.90".
  json_pointer_set(document, "/sellingMode/price/amount", two_decimals(fields.price));
  json_pointer_set(document, "/sellingMode/price/currency", offer_currency_normalize(fields.currency));
  json_pointer_set(document, "/stock/available", fields.quantity);
  json_pointer_set(document, "/stock/unit", offer_unit_normalize(fields.unit));
  // The offer and its first product carry the same cut title; change both lines together.
  json_pointer_set(document, "/productSet/0/product/name", title);
  // Writes the whole rates array with PL as its one entry, so rates the draft held for other
  // countries are replaced.
  if (fields.tax_rate)
    json_pointer_set(document, "/taxSettings/rates",
                     Json::array({{{"countryCode", "PL"}, {"rate", tax_rate_two_decimals(*fields.tax_rate)}}}));
  // Handling time becomes a duration text: 0 or less gives "PT0S", 1 gives "PT24H", 3 gives "P3D",
  // and 90 is capped to "P60D". One day is written in hours, so the day form starts at 2.
  if (fields.handling_days) {
    const std::int64_t days = *fields.handling_days;
    const std::string duration = days <= 0   ? "PT0S"
                                 : days == 1 ? "PT24H"
                                             : "P" + std::to_string(std::min<std::int64_t>(days, 60)) + "D";
    json_pointer_set(document, "/delivery/handlingTime", duration);
  }
  // Needs both the GPSR group and its safety text; the manufacturer members of the group are not
  // used for this target.
  if (fields.gpsr && fields.gpsr->safety_information)
    json_pointer_set(document, "/productSet/0/safetyInformation",
                     {{"type", "TEXT"}, {"description", *fields.gpsr->safety_information}});
  // The offer and its product are given the same category in one step so that they can't disagree.
  // Without a category both members stay as the draft has them.
  if (category) {
    json_pointer_set(document, "/category/id", *category);
    json_pointer_set(document, "/productSet/0/product/category/id", *category);
  }
}

// Takes no category, and writes no currency, unit, tax rate, brand or GPSR data. As in
// write_allegro, a missing optional field leaves the draft's member alone.
void write_erli(Json& document, const OfferTransferFields& fields, const std::string& title,
                std::span<const std::string> images) {
  json_pointer_set(document, "/name", title);
  json_pointer_set(document, "/sku", fields.sku);
  if (fields.ean) json_pointer_set(document, "/ean", *fields.ean);
  // The price is a whole number of minor units, so 19.99 is written as 1999.
  json_pointer_set(document, "/price", money_to_minor_units(fields.price));
  json_pointer_set(document, "/stock", fields.quantity);
  // Starts as an explicit array because a default Json is null: an offer without images must write
  // [] here.
  Json entries = Json::array();
  for (const auto& url : images) entries.push_back({{"url", url}});
  json_pointer_set(document, "/images", std::move(entries));
  json_pointer_set(document, "/description/sections", offer_description_sections_json(fields.description_parts));
  // The period is at least one day: 0 becomes 1 and 5 stays 5. No upper limit is applied, unlike
  // the other two writers.
  if (fields.handling_days)
    json_pointer_set(document, "/dispatchTime",
                     {{"unit", "day"}, {"period", std::max<std::int64_t>(*fields.handling_days, 1)}});
}

// Nests its members under "/product", "/price" and "/stock", and is the one writer that uses the
// brand and the manufacturer's contact data. Missing optional fields leave the draft's members
// untouched here too.
void write_inpost_merchant(Json& document, const OfferTransferFields& fields, const std::string& title,
                           std::span<const std::string> images, const std::optional<std::string>& category) {
  json_pointer_set(document, "/product/name", title);
  json_pointer_set(document, "/product/sku", fields.sku);
  if (fields.ean) json_pointer_set(document, "/product/ean", *fields.ean);
  if (fields.brand) json_pointer_set(document, "/product/brand", *fields.brand);
  // This target takes the description as one HTML text, not as sections.
  json_pointer_set(document, "/product/description", html_of(fields.description_parts));
  // Rounds to whole minor units first and then divides, so the number written has at most two
  // meaningful decimals: 19.99 goes through 1999 and back to 19.99.
  json_pointer_set(document, "/price/grossPrice/amount",
                   static_cast<double>(money_to_minor_units(fields.price)) / 100.0);
  json_pointer_set(document, "/price/grossPrice/currency", offer_currency_normalize(fields.currency));
  json_pointer_set(document, "/stock/quantity", fields.quantity);
  json_pointer_set(document, "/stock/unit", offer_unit_normalize(fields.unit));
  Json entries = Json::array();
  // The index serves twice: it is handed to the file name helper, and plus one it is the priority,
  // so the first image gets priority 1 and the source order is kept.
  for (std::size_t i = 0; i < images.size(); ++i)
    entries.push_back({{"fileName", image_file_name_from_url(images[i], i)},
                       {"fileUrl", images[i]},
                       {"priority", static_cast<std::int64_t>(i) + 1}});
  json_pointer_set(document, "/images", std::move(entries));
  // The rate is written exactly as the source gave it; the two-decimal form is Allegro's alone.
  if (fields.tax_rate) json_pointer_set(document, "/price/taxRateInfo/taxRate", *fields.tax_rate);
  // Days are held between 1 and 30: 0 gives "P1D", 5 gives "P5D" and 45 gives "P30D".
  if (fields.handling_days)
    json_pointer_set(document, "/shippingTime",
                     "P" + std::to_string(std::clamp<std::int64_t>(*fields.handling_days, 1, 30)) + "D");
  // Each GPSR member is tested by itself, so a source with only a manufacturer name changes that
  // name and nothing else in the draft's group.
  if (fields.gpsr) {
    const OfferTransferGpsr& gpsr = *fields.gpsr;
    if (gpsr.safety_information) json_pointer_set(document, "/gpsr/safetyInformation", *gpsr.safety_information);
    if (gpsr.manufacturer_name) json_pointer_set(document, "/gpsr/manufacturer/name", *gpsr.manufacturer_name);
    if (gpsr.manufacturer_email) json_pointer_set(document, "/gpsr/manufacturer/email", *gpsr.manufacturer_email);
    if (gpsr.manufacturer_phone) json_pointer_set(document, "/gpsr/manufacturer/phone", *gpsr.manufacturer_phone);
  }
  if (category) json_pointer_set(document, "/product/categoryId", *category);
}

}  // namespace

Result<Json> offer_transfer_fields_to_payload(std::string_view platform, const Json& base,
                                              const OfferTransferFields& fields, const TransferOptions& options) {
  const OfferTransferCapabilities capabilities = TRY(offer_transfer_capabilities(platform));
  Json document = base;
  const std::string title = offer_title_truncate(fields.title, capabilities.max_title_len);
  // A view of the first entries, not a copy; fields must outlive it, which holds for this call.
  // With a limit of 8, 12 images leave the first 8, and 3 images stay 3.
  const std::span<const std::string> images(fields.images.data(),
                                            std::min(fields.images.size(), capabilities.max_images));
  const std::optional<std::string> category = transfer_options_category_id(options);
  // The last branch takes every platform that has capabilities but is neither Allegro nor Erli. A
  // newly supported platform therefore needs its own branch, or it gets InPost's document shape.
  if (capabilities.platform == "allegro")
    write_allegro(document, fields, title, images, category);
  else if (capabilities.platform == "erli")
    write_erli(document, fields, title, images);
  else
    write_inpost_merchant(document, fields, title, images, category);
  return document;
}

std::optional<std::string> transfer_options_category_id(const TransferOptions& options) {
  if (!options.category_id) return std::nullopt;
  // Only a view, so the return below builds a string that no longer depends on the options.
  std::string_view trimmed = utf8_trim(*options.category_id);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The length is tested after trimming: " eur " gives "EUR", while "euro" and an empty text give
// "PLN".
std::string offer_currency_normalize(std::string_view currency) {
  std::string code = ascii_upper(utf8_trim(currency));
  return code.size() == 3 ? code : "PLN";
}

// Only ASCII letters change case: " szt " gives "SZT", and a blank unit gives "UNIT".
std::string offer_unit_normalize(std::string_view unit) {
  std::string_view trimmed = utf8_trim(unit);
  return trimmed.empty() ? "UNIT" : ascii_upper(trimmed);
}

// Shared by the Allegro and Erli writers, so a change of shape reaches both. Parts keep their
// order, and each part that is not an image is written as TEXT.
Json offer_description_sections_json(const std::vector<OfferDescriptionPart>& parts) {
  Json sections = Json::array();
  for (const auto& part : parts) {
    Json item = part.kind == OfferDescriptionPart::Kind::Image ? Json{{"type", "IMAGE"}, {"url", part.text}}
                                                               : Json{{"type", "TEXT"}, {"content", part.text}};
    // Json::array makes the single item a one-element list explicitly, instead of leaving the
    // braces to decide between a list and an object.
    sections.push_back({{"items", Json::array({std::move(item)})}});
  }
  // Keeps the section list from ever being empty by adding one empty paragraph.
  if (sections.empty()) sections.push_back({{"items", Json::array({{{"type", "TEXT"}, {"content", "<p></p>"}}})}});
  return sections;
}

}  // namespace kx::offer_transfer
