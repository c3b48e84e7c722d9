// integrations/offer_transfer/transfer_fields.cpp
#include "integrations/offer_transfer/transfer_fields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "domain/offers/description_sanitiser.h"
#include "integrations/offer_transfer/json_pointer.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;
using offers::json_string_trimmed_opt;
using offers::json_string_trimmed_or_empty;

// Each row is filled by position, so its values must follow the member order of
// OfferTransferCapabilities. The erli row reads: 20 images at most, addresses copied into the
// document, no uploads, no published offer needed for uploads, 150 title characters, no category.
// A new platform also needs the array size raised, and a reader of its own below if offers are to
// be copied from it.
constexpr std::array<OfferTransferCapabilities, 3> kCapabilities = {{
    {"allegro", 16, true, true, false, 75, true},
    {"erli", 20, true, false, false, 150, false},
    {"inpost_merchant", 20, false, true, true, 200, true},
}};

// Both lists must stay in upper case, because the parameter name is upper-cased before an exact
// comparison. Their order carries no priority: the first matching parameter in the document wins.
constexpr std::array<std::string_view, 4> kEanNames = {"EAN", "GTIN", "ISBN", "UPC"};
constexpr std::array<std::string_view, 3> kBrandNames = {"MARKA", "BRAND", "PRODUCENT"};

// Gives nullptr both for a non-object and for an absent key, so the readers can pass the result
// straight on without testing each level. The pointer leads into the document and is valid only
// while that document lives unchanged.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// A text trimmed and read as a decimal (0 when it does not read); a number
// unchanged; anything else 0.
double amount_of(const Json* value) {
  if (!value) return 0;
  if (value->is_number()) return value->get<double>();
  // Unreadable text becomes 0, and a price of 0 is later replaced by the record's price, so a bad
  // amount never needs an error path here.
  if (value->is_string()) return parse_decimal(utf8_trim(value->get_ref<const std::string&>())).value_or(0);
  return 0;
}

// An integer within the signed 64-bit range; none for anything else
// (fractional numbers included).
std::optional<std::int64_t> whole_number(const Json* value) {
  if (!value) return std::nullopt;
  // The unsigned test has to come first: nlohmann's is_number_integer is true for unsigned values
  // as well, and reading 9223372036854775808 as a signed value would wrap to a negative number.
  // Here it gives none instead.
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

// Only a text is accepted. A rate stored as a JSON number gives none, and the offer's record then
// supplies the rate.
std::optional<std::string> tax_rate_of(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return offer_tax_rate_normalize(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> duration_of(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return iso_duration_days(value->get_ref<const std::string&>());
}

// Collapses a block without a single text into none, so that a present block always carries at
// least one.
std::optional<OfferTransferGpsr> gpsr_if_any(OfferTransferGpsr gpsr) {
  if (!gpsr.safety_information && !gpsr.manufacturer_name && !gpsr.manufacturer_email && !gpsr.manufacturer_phone)
    return std::nullopt;
  return gpsr;
}

// The first "/taxSettings/rates" entry for "PL", else the first entry.
const Json* allegro_tax_rate(const Json& payload) {
  const Json* rates = json_pointer_find(payload, "/taxSettings/rates");
  if (!rates || !rates->is_array() || rates->empty()) return nullptr;
  // The first entry is the fallback when no entry is for "PL"; the emptiness check above makes
  // index 0 valid. With DE at 19 followed by PL at 23, the loop moves the choice to 23.
  const Json* chosen = &(*rates)[0];
  for (const Json& entry : *rates) {
    const Json* country = member(entry, "countryCode");
    if (country && country->is_string() && country->get_ref<const std::string&>() == "PL") {
      chosen = &entry;
      break;
    }
  }
  // The chosen entry is final: if it has no "rate", the result is nullptr and the other countries'
  // rates are not tried.
  return member(*chosen, "rate");
}

std::vector<std::string> image_list(const Json& payload, std::string_view platform) {
  std::vector<std::string> images;
  const Json* entries = member(payload, "images");
  if (!entries || !entries->is_array()) return images;
  for (const Json& entry : *entries) {
    if (entry.is_string()) {
      const auto& text = entry.get_ref<const std::string&>();
      // Allegro skips empty addresses; the other two keep them as they are.
      if (platform != "allegro" || !text.empty()) images.push_back(text);
      continue;
    }
    // Allegro images are taken as plain texts only. For the other two, an entry may also be an
    // object whose address sits under a platform-specific key.
    if (platform == "allegro" || !entry.is_object()) continue;
    const char* key = platform == "erli" ? "url" : "fileUrl";
    const Json* address = member(entry, key);
    if (address && address->is_string()) {
      images.emplace_back(utf8_trim(address->get_ref<const std::string&>()));
    } else if (platform == "erli") {
      // Reached only when "url" is absent or not a text; "internalUrl" then stands in for it. An
      // entry with neither adds nothing to the list.
      const Json* internal = member(entry, "internalUrl");
      if (internal && internal->is_string()) images.emplace_back(utf8_trim(internal->get_ref<const std::string&>()));
    }
  }
  return images;
}

// Handling days and the product-safety block stay unset here, and there is at most one image, the
// record's primary one.
OfferTransferFields fields_from_record(const offers::OfferRecord& record) {
  OfferTransferFields fields;
  fields.title = record.title;
  fields.sku = record.sku;
  fields.ean = record.ean;
  fields.brand = record.brand;
  if (record.description) {
    // The description is handled as plain text: it is escaped before the paragraph tags are added,
    // since escaping afterwards would turn those tags into visible text. The emptiness check keeps
    // a blank description from becoming an empty paragraph.
    std::string escaped = offers::html_escape_text(utf8_trim(*record.description));
    if (!escaped.empty()) escaped = "<p>" + escaped + "</p>";
    std::string markup = offers::offer_html_sanitize(escaped);
    if (!blank(markup)) fields.description_parts.push_back({OfferDescriptionPart::Kind::Markup, std::move(markup)});
  }
  if (record.primary_image_url) fields.images.push_back(*record.primary_image_url);
  fields.price = record.price_amount;
  fields.currency = record.currency;
  fields.quantity = record.available_quantity;
  fields.unit = "UNIT";
  fields.tax_rate = offer_tax_rate_normalize(record.tax_rate);
  return fields;
}

// Members that cannot be read are left blank, empty or 0 here. The caller applies the record's
// values afterwards, so this function needs no access to the record.
void read_allegro(const Json& payload, OfferTransferFields& fields) {
  fields.title = json_string_trimmed_or_empty(member(payload, "name"));
  fields.sku = json_string_trimmed_or_empty(json_pointer_find(payload, "/external/id"));
  fields.ean = allegro_product_parameter_value(payload, kEanNames);
  fields.brand = allegro_product_parameter_value(payload, kBrandNames);
  fields.description_parts = offer_description_parts_from_sections(payload);
  fields.images = image_list(payload, "allegro");
  fields.price = amount_of(json_pointer_find(payload, "/sellingMode/price/amount"));
  fields.currency = json_string_trimmed_or_empty(json_pointer_find(payload, "/sellingMode/price/currency"));
  // A missing or fractional stock becomes 0, and unlike the price it is not filled in from the
  // record later.
  fields.quantity = whole_number(json_pointer_find(payload, "/stock/available")).value_or(0);
  fields.unit = json_string_trimmed_or_empty(json_pointer_find(payload, "/stock/unit"));
  fields.tax_rate = tax_rate_of(allegro_tax_rate(payload));
  fields.handling_days = duration_of(json_pointer_find(payload, "/delivery/handlingTime"));
  // Only the safety text is read from an Allegro document, so the block exists exactly when that
  // text does; the manufacturer members stay empty.
  OfferTransferGpsr gpsr;
  gpsr.safety_information =
      json_string_trimmed_opt(json_pointer_find(payload, "/productSet/0/safetyInformation/description"));
  fields.gpsr = gpsr_if_any(std::move(gpsr));
}

// Sets no brand, tax rate or product-safety block. The first two are then filled from the record,
// while the last stays absent.
void read_erli(const Json& payload, OfferTransferFields& fields) {
  fields.title = json_string_trimmed_or_empty(member(payload, "name"));
  fields.sku = json_string_trimmed_or_empty(member(payload, "sku"));
  fields.ean = json_string_trimmed_opt(member(payload, "ean"));
  fields.description_parts = offer_description_parts_from_sections(payload);
  fields.images = image_list(payload, "erli");
  // The price is a whole number of minor units: 12999 becomes 129.99. A missing or fractional
  // value gives 0, which makes the caller use the record's price.
  const auto minor = whole_number(member(payload, "price"));
  fields.price = minor ? static_cast<double>(money_to_minor_units(static_cast<double>(*minor) / 100.0)) / 100.0 : 0;
  fields.currency = "PLN";
  fields.quantity = whole_number(member(payload, "stock")).value_or(0);
  fields.unit = "UNIT";
  // Read as a plain integer, unlike the other two platforms, whose handling time is an ISO
  // duration text.
  fields.handling_days = whole_number(json_pointer_find(payload, "/dispatchTime/period"));
}

void read_inpost_merchant(const Json& payload, OfferTransferFields& fields) {
  fields.title = json_string_trimmed_or_empty(json_pointer_find(payload, "/product/name"));
  fields.sku = json_string_trimmed_or_empty(json_pointer_find(payload, "/product/sku"));
  fields.ean = json_string_trimmed_opt(json_pointer_find(payload, "/product/ean"));
  fields.brand = json_string_trimmed_opt(json_pointer_find(payload, "/product/brand"));
  // The description is one HTML text here rather than a list of sections, so it yields at most one
  // markup part.
  fields.description_parts = offer_description_parts_from_html(
      json_string_trimmed_or_empty(json_pointer_find(payload, "/product/description")));
  fields.images = image_list(payload, "inpost_merchant");
  fields.price = amount_of(json_pointer_find(payload, "/price/grossPrice/amount"));
  fields.currency = json_string_trimmed_or_empty(json_pointer_find(payload, "/price/grossPrice/currency"));
  fields.quantity = whole_number(json_pointer_find(payload, "/stock/quantity")).value_or(0);
  fields.unit = json_string_trimmed_or_empty(json_pointer_find(payload, "/stock/unit"));
  fields.tax_rate = tax_rate_of(json_pointer_find(payload, "/price/taxRateInfo/taxRate"));
  fields.handling_days = duration_of(member(payload, "shippingTime"));
  OfferTransferGpsr gpsr;
  gpsr.safety_information = json_string_trimmed_opt(json_pointer_find(payload, "/gpsr/safetyInformation"));
  gpsr.manufacturer_name = json_string_trimmed_opt(json_pointer_find(payload, "/gpsr/manufacturer/name"));
  gpsr.manufacturer_email = json_string_trimmed_opt(json_pointer_find(payload, "/gpsr/manufacturer/email"));
  gpsr.manufacturer_phone = json_string_trimmed_opt(json_pointer_find(payload, "/gpsr/manufacturer/phone"));
  fields.gpsr = gpsr_if_any(std::move(gpsr));
}

// Signed decimal digits with an optional sign, within the 64-bit range.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed by hand.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "12x" is none rather than 12. A number beyond 64
  // bits sets the error and gives none too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The returned copy holds a view of the platform name in the constant table, not of the argument,
// so it may outlive the text passed in.
Result<OfferTransferCapabilities> offer_transfer_capabilities(std::string_view platform) {
  for (const auto& capabilities : kCapabilities)
    if (capabilities.platform == platform) return capabilities;
  return fail(AppError::integration("offer.transfer.platform.unsupported",
                                    "offer transfer is not supported for platform " + std::string(platform)));
}

std::optional<std::string> offer_payload_category_id(std::string_view platform, const Json& payload) {
  if (platform == "allegro") return json_string_trimmed_opt(json_pointer_find(payload, "/category/id"));
  if (platform == "inpost_merchant") return json_string_trimmed_opt(json_pointer_find(payload, "/product/categoryId"));
  return std::nullopt;
}

OfferTransferFields offer_transfer_fields_from_payload(const offers::OfferRecord& record, const Json& payload) {
  const std::string& platform = record.source_platform;
  // For other platforms the payload is not looked at, so its shape does not matter.
  if (platform != "allegro" && platform != "erli" && platform != "inpost_merchant") return fields_from_record(record);

  OfferTransferFields fields;
  if (platform == "allegro")
    read_allegro(payload, fields);
  else if (platform == "erli")
    read_erli(payload, fields);
  else
    read_inpost_merchant(payload, fields);

  // The fallbacks run after the reader because they test what it left behind. Description, images,
  // quantity, handling days and the safety block have none: what the document lacks there stays
  // empty or 0.
  if (blank(fields.title)) fields.title = record.title;
  if (blank(fields.sku)) fields.sku = record.sku;
  if (!fields.ean) fields.ean = record.ean;
  if (!fields.brand) fields.brand = record.brand;
  // NaN is not "0 or less": it stays, and the options turn it into 0.
  if (fields.price <= 0) fields.price = record.price_amount;
  // The length is the only test, so an empty currency or one such as "euro" gives way to the
  // record's.
  if (fields.currency.size() != 3) fields.currency = record.currency;
  // The record's rate is raw text, so it goes through the same normalisation as a rate from a
  // document.
  if (!fields.tax_rate) fields.tax_rate = offer_tax_rate_normalize(record.tax_rate);
  if (blank(fields.unit)) fields.unit = "UNIT";
  return fields;
}

std::string offer_title_truncate(std::string_view title, std::size_t limit) {
  const std::string_view trimmed = utf8_trim(title);
  std::string_view kept = utf8_first_chars(trimmed, limit);
  // The kept text is a prefix of the trimmed title, so equal byte sizes mean that nothing was cut
  // and no word boundary need be sought.
  if (kept.size() == trimmed.size()) return std::string(trimmed);

  const std::size_t space = kept.rfind(' ');
  if (space != std::string_view::npos) {
    // The characters before the blank: every byte that does not continue a sequence.
    std::size_t before = 0;
    // The blank's position is a byte offset while the limit counts characters. Skipping
    // continuation bytes makes them comparable: a two-byte letter counts once.
    for (std::size_t i = 0; i < space; ++i)
      if (!utf8_is_continuation(static_cast<unsigned char>(kept[i]))) ++before;
    // With limit 12, "Red cotton shirt" starts as "Red cotton s"; 10 characters precede the last
    // blank and 10 >= 6, so "Red cotton" remains. With limit 10 the start is "Red cotton"; only 3
    // characters precede the blank, and 3 < 5 keeps it whole rather than losing most of the title.
    if (before >= limit / 2) kept = kept.substr(0, space);
  }
  // The start is trimmed already: this trims the end.
  return std::string(utf8_trim(kept));
}

void push_unique_text(std::vector<std::string>& list, std::string_view text) {
  if (blank(text)) return;
  // The list keeps its order of first appearance. Texts that differ only in surrounding blanks
  // count as different, since trimming serves the blank test alone.
  for (const auto& present : list)
    if (present == text) return;
  list.emplace_back(text);
}

std::optional<std::string> offer_tax_rate_normalize(std::string_view text) {
  std::string kept;
  for (char c : utf8_trim(text)) {
    if (c == ',') c = '.';
    // Signs and letters around the number are dropped, so "8,5 %" becomes "8.5", while a text
    // without digits or a point ends up empty and gives none.
    if ((c >= '0' && c <= '9') || c == '.') kept += c;
  }
  if (kept.empty()) return std::nullopt;
  const auto value = parse_decimal(kept);
  if (!value) return std::nullopt;
  if (*value <= 0) return "0";
  const double rounded = std::round(*value * 100.0) / 100.0;
  // The largest double has 309 digits before the point in fixed notation, so 400 characters leave
  // room for any finite value.
  std::array<char, 400> buffer{};
  // Without a precision, to_chars writes the shortest text that reads back as the same number:
  // 23.00 gives "23" and 8.50 gives "8.5". The fixed format rules out an exponent.
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded, std::chars_format::fixed);
  if (error != std::errc()) return std::nullopt;
  return std::string(buffer.data(), end);
}

std::optional<std::int64_t> iso_duration_days(std::string_view text) {
  const std::string duration = ascii_upper(utf8_trim(text));
  if (duration == "PT0S") return 0;
  std::string_view view = duration;
  if (view.starts_with("PT") && view.ends_with("H")) {
    // Takes what lies between "PT" and "H": for "PT24H" two characters from index 2. The prefix
    // and suffix tests guarantee at least three characters, so the length cannot go below zero;
    // "PTH" leaves an empty text and gives none.
    const auto hours = signed_integer(view.substr(2, view.size() - 3));
    if (!hours) return std::nullopt;
    // (n + 23) / 24, toward zero; near the top of the range n + 23 would
    // overflow, and there n / 24 plus the rounded-up rest is the same.
    if (*hours > std::numeric_limits<std::int64_t>::max() - 23) return *hours / 24 + (*hours % 24 + 23) / 24;
    // Adding 23 rounds a started day up: 24 hours give 47 / 24 = 1, and 25 hours give 48 / 24 = 2.
    return (*hours + 23) / 24;
  }
  // "P3D" gives 3. Mixed forms are not added up: "P1DT12H" ends in "H" without starting with "PT",
  // matches neither branch and gives none.
  if (view.starts_with("P") && !view.starts_with("PT") && view.ends_with("D") && view.size() >= 2)
    return signed_integer(view.substr(1, view.size() - 2));
  return std::nullopt;
}

std::optional<std::string> allegro_product_parameter_value(const Json& payload,
                                                           std::span<const std::string_view> names) {
  // Only the first product of the set is consulted, even when the offer bundles several.
  const Json* parameters = json_pointer_find(payload, "/productSet/0/product/parameters");
  if (!parameters || !parameters->is_array()) return std::nullopt;
  for (const Json& entry : *parameters) {
    const Json* name = member(entry, "name");
    if (!name || !name->is_string()) continue;
    const std::string upper = ascii_upper(name->get_ref<const std::string&>());
    bool wanted = false;
    for (auto candidate : names) wanted = wanted || upper == candidate;
    if (!wanted) continue;
    const Json* values = member(entry, "values");
    // A matching parameter without a usable first value ends the search. If an empty "EAN"
    // precedes a filled "GTIN", the result is none, and the caller falls back to the record.
    if (!values || !values->is_array() || values->empty() || !(*values)[0].is_string()) return std::nullopt;
    return json_string_trimmed_opt(&(*values)[0]);
  }
  return std::nullopt;
}

// Serves both Allegro and Erli, whose documents keep the description under the same path. The
// cursor carries the position between calls, and the parts keep the order in which it yields them.
std::vector<OfferDescriptionPart> offer_description_parts_from_sections(const Json& payload) {
  std::vector<OfferDescriptionPart> parts;
  const Json* sections = json_pointer_find(payload, "/description/sections");
  if (!sections || !sections->is_array()) return parts;
  offers::DescriptionSectionsCursor cursor(*sections);
  while (auto part = offers::offer_description_items_next(cursor)) parts.push_back(std::move(*part));
  return parts;
}

std::vector<OfferDescriptionPart> offer_description_parts_from_html(std::string_view html) {
  std::vector<OfferDescriptionPart> parts;
  // Blankness is tested after sanitising, so HTML of which nothing remains adds no empty part.
  std::string markup = offers::offer_html_sanitize(utf8_trim(html));
  if (!blank(markup)) parts.push_back({OfferDescriptionPart::Kind::Markup, std::move(markup)});
  return parts;
}

}  // namespace kx::offer_transfer
