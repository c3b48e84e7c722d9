// stockcore/import/marketplace_import.cpp
#include "stockcore/import/marketplace_import.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "stockcore/import/unit_value.h"

namespace kx::stockcore {
namespace {

using nlohmann::json;

// The member `key` of `value` when `value` is an object holding it, else null.
const json* member(const json* value, std::string_view key) {
  // Taking a null pointer lets look-ups be nested without checks in between: with no "stock" in
  // the offer, the outer call for "available" receives null and returns null. A key that is
  // present with a JSON null gives a non-null pointer, so callers still test the type.
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}
const json* first_element(const json* value) {
  // Just the front element is looked at. If it is not an object the result is null, even when a
  // later element would do.
  if (!value || !value->is_array() || value->empty() || !value->front().is_object()) return nullptr;
  return &value->front();
}

// A string (empty ones too) or null.
json any_string(const json* value) { return value && value->is_string() ? *value : json(nullptr); }
// A non-empty string or null.
json filled_string(const json* value) {
  return value && value->is_string() && !value->get_ref<const std::string&>().empty() ? *value : json(nullptr);
}
bool is_filled_string(const json* value) { return !filled_string(value).is_null(); }

// An integer that fits 64 signed bits; 0 for anything else.
std::int64_t quantity_of(const json* value) {
  if (!value) return 0;
  // The JSON library counts unsigned numbers as integers too, and its parser stores non-negative
  // literals as unsigned. Negative stock such as -3 therefore leaves here, while 3 goes through
  // the range check below.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // Without this bound, a value of 2^63 or more would turn negative in the cast; it gives 0
    // instead.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
  }
  // Fractions and numeric texts end here as well: 5.0 and "5" both count as 0.
  return 0;
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// The row readers share one pattern: refuse an element without a usable offer id by returning JSON
// null, then read the other members leniently, so that a missing name or price becomes null in the
// row instead of losing the offer. The platforms differ in where the members sit and in how the
// price is written.
json stock_allegro_listing_row(const json& offer, std::string_view account) {
  if (!offer.is_object() || !is_filled_string(member(&offer, "id"))) return nullptr;
  json image = any_string(member(member(&offer, "primaryImage"), "url"));
  // The fallback is tried when the primary image has no text url. An empty string there counts as
  // found and stops it.
  if (image.is_null()) image = any_string(member(first_element(member(&offer, "images")), "url"));
  std::optional<std::string> unit;
  // The amount is accepted as a text here and normalised: "12,5" becomes "12.50". An amount sent
  // as a JSON number leaves unitValue null.
  if (const json* amount = member(member(member(&offer, "sellingMode"), "price"), "amount");
      amount && amount->is_string())
    unit = stock_normalize_unit_value(std::string_view(amount->get_ref<const std::string&>()));
  return json{{"offerId", offer["id"]},
              {"marketplace", "allegro"},
              {"name", any_string(member(&offer, "name"))},
              {"imageUrl", image},
              {"sku", filled_string(member(member(&offer, "external"), "id"))},
              {"qty", quantity_of(member(member(&offer, "stock"), "available"))},
              {"account", std::string(account)},
              {"unitValue", optional_text(unit)}};
}

json stock_erli_listing_row(const json& product, std::string_view account) {
  // No object check is needed first, since member() gives null for anything but an object.
  const json* external = member(&product, "externalId");
  if (!external || external->is_null()) return nullptr;
  std::string offer_id;
  if (external->is_string()) {
    offer_id = external->get<std::string>();
  } else {
    // An id that is not a string is written as its JSON text, so the number 123 becomes the offer
    // id "123".
    offer_id = external->dump();
    while (!offer_id.empty() && offer_id.front() == '"') offer_id.erase(offer_id.begin());
    while (!offer_id.empty() && offer_id.back() == '"') offer_id.pop_back();
  }
  if (offer_id.empty()) return nullptr;
  const json* first_image = first_element(member(&product, "images"));
  // Both addresses are read from the same first image, the internal one being preferred.
  json image = any_string(member(first_image, "internalUrl"));
  if (image.is_null()) image = any_string(member(first_image, "url"));
  json unit = nullptr;
  // The price is a whole number of grosze: 1999 gives "19.99" and 1205 gives "12.05". A fractional
  // number is not taken.
  if (const json* price = member(&product, "price"); price && price->is_number_integer()) {
    // A price beyond 64 signed bits comes back as 0 and so fails the test below, leaving the unit
    // value null.
    const std::int64_t grosze = quantity_of(price);
    if (grosze > 0) {
      std::string cents = std::to_string(grosze % 100);
      // The remainder needs its leading zero: without it 1205 would read "12.5", which is a
      // different price.
      if (cents.size() < 2) cents.insert(cents.begin(), '0');
      unit = std::to_string(grosze / 100) + "." + cents;
    }
  }
  return json{{"offerId", offer_id},
              {"marketplace", "erli"},
              {"name", any_string(member(&product, "name"))},
              {"imageUrl", image},
              {"sku", filled_string(member(&product, "sku"))},
              {"ean", filled_string(member(&product, "ean"))},
              {"qty", quantity_of(member(&product, "stock"))},
              {"account", std::string(account)},
              {"unitValue", unit}};
}

json stock_inpost_listing_row(const json& element, std::string_view account) {
  const json* offer = &element;
  // The offer may be wrapped in an "offer" member or be the element itself. When the member is
  // there it wins, and the shape check below then applies to it.
  if (const json* inner = member(&element, "offer")) offer = inner;
  if (!offer->is_object() || !is_filled_string(member(offer, "id"))) return nullptr;
  const json* product = member(offer, "product");
  json sku = filled_string(member(product, "sku"));
  // The offer's own external id stands in when the product carries no SKU.
  if (sku.is_null()) sku = filled_string(member(offer, "externalId"));
  json unit = nullptr;
  if (const json* amount = member(member(member(offer, "price"), "grossPrice"), "amount");
      amount && amount->is_number()) {
    // The amount is a JSON number here, so it is formatted directly: 12.5 becomes "12.50", and
    // zero or less leaves null.
    if (auto text = stock_two_decimals(amount->get<double>())) unit = *text;
  }
  return json{{"offerId", (*offer)["id"]},
              {"marketplace", "inpost_merchant"},
              {"name", any_string(member(product, "name"))},
              {"imageUrl", nullptr},
              {"sku", sku},
              {"ean", filled_string(member(product, "ean"))},
              {"qty", quantity_of(member(member(offer, "stock"), "quantity"))},
              {"account", std::string(account)},
              {"unitValue", unit}};
}

namespace {

StockResult<json> read_listing(const StockMarketOperations::Listing& read, const StockMarketServices& services,
                               std::string_view account) {
  if (!read) return stock_refuse(StockRefusalKind::MarketNotWired);
  return read(services, account);
}

}  // namespace

StockResult<json> stock_import_allegro_listing(const StockMarketServices& services, std::string_view account) {
  return read_listing(services.operations.allegro_listing, services, account);
}

StockResult<json> stock_import_erli_listing(const StockMarketServices& services, std::string_view account) {
  return read_listing(services.operations.erli_listing, services, account);
}

StockResult<json> stock_import_inpost_merchant_listing(const StockMarketServices& services, std::string_view account) {
  return read_listing(services.operations.inpost_merchant_listing, services, account);
}

}  // namespace kx::stockcore
