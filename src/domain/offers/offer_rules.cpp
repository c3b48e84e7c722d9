// domain/offers/offer_rules.cpp
#include "domain/offers/offer_rules.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "support/unicode.h"

namespace kx::offers {
namespace {

// Text made only of whitespace counts as blank, so a title of three spaces is refused like an
// empty one.
bool is_blank(std::string_view text) { return utf8_trim(text).empty(); }

// Only the length and ASCII digits are checked, not the check digit: 12345678 passes, while a code
// of 11 digits or one with a hyphen does not.
bool valid_ean(std::string_view ean) {
  std::size_t n = ean.size();
  if (n != 8 && n != 12 && n != 13 && n != 14) return false;
  for (char c : ean)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

AppError offer_model_invalid(std::string message) { return AppError::offer("offer.model.invalid", std::move(message)); }

// Stops at the first broken rule, so the caller sees one message even if several fields are wrong.
Status offer_model_validate(const OfferModel& model) {
  // Points into the model instead of copying its texts; `name` appears in the error message.
  struct Required {
    const char* name;
    const std::string* value;
    std::size_t limit;
  };
  const Required required[] = {
      {"owner", &model.owner, 256},      {"title", &model.title, 200},
      {"sku", &model.sku, 128},          {"currency", &model.currency, 3},
      {"tax_rate", &model.tax_rate, 16}, {"condition_code", &model.condition_code, 64},
  };
  for (const auto& field : required) {
    // Limits count bytes of the untrimmed text, not characters: 100 two-byte letters just fill a
    // title, and 101 make 202 bytes and are refused.
    if (is_blank(*field.value) || field.value->size() > field.limit)
      return fail(offer_model_invalid(std::string("invalid offer field: ") + field.name));
  }
  auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
  // The length test comes first and guards the three index reads. Only the form is checked, so any
  // three capitals pass.
  if (model.currency.size() != 3 || !capital(model.currency[0]) || !capital(model.currency[1]) ||
      !capital(model.currency[2]))
    return fail(offer_model_invalid("currency must be an uppercase ISO 4217 code"));
  // NaN compares false with everything, so `< 0` alone would let it through; `isfinite` catches
  // it.
  if (!std::isfinite(model.price_amount) || model.price_amount < 0)
    return fail(offer_model_invalid("offer price must be finite and non-negative"));
  if (model.available_quantity < 0) return fail(offer_model_invalid("offer quantity cannot be negative"));
  // Negative prices are already gone, so this refuses exactly zero. A draft may still have it.
  if (model.status == OfferStatus::Active && !(model.price_amount > 0))
    return fail(offer_model_invalid("active offer must have a positive price"));
  // An EAN that is present but empty has length 0 and fails; a missing one must be nullopt.
  if (model.ean && !valid_ean(*model.ean))
    return fail(offer_model_invalid("EAN/GTIN must contain 8, 12, 13, or 14 digits"));
  struct Optional {
    const char* name;
    std::optional<std::string_view> value;
    std::size_t limit;
  };
  auto opt = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    return std::string_view(*text);
  };
  auto plain = [](const std::string& text) -> std::optional<std::string_view> {
    if (text.empty()) return std::nullopt;
    return std::string_view(text);
  };
  const Optional optional[] = {
      {"account_name", plain(model.account_name), 256},
      {"external_offer_id", opt(model.external_offer_id), 256},
      {"marketplace", plain(model.marketplace), 128},
      {"category", opt(model.category), 256},
      {"brand", opt(model.brand), 128},
      {"description", opt(model.description), 40000},
      {"primary_image_url", opt(model.primary_image_url), 2048},
  };
  // Absent fields are skipped and blank ones pass, as only the length matters here.
  for (const auto& field : optional) {
    if (field.value && field.value->size() > field.limit)
      return fail(offer_model_invalid(std::string("offer field ") + field.name + " is too long"));
  }
  return {};
}

// Compares with the output of `offer_status_text`, so the match is exact, including case. A new
// status must join this list, or its own stored text will be rejected.
Result<OfferStatus> offer_status_parse(std::string_view text) {
  for (auto status : {OfferStatus::Draft, OfferStatus::Ready, OfferStatus::Active, OfferStatus::Paused,
                      OfferStatus::Ended, OfferStatus::Error})
    if (offer_status_text(status) == text) return status;
  return fail(offer_model_invalid("unknown offer status: " + std::string(text)));
}

Result<OfferSyncStatus> offer_sync_status_parse(std::string_view text) {
  for (auto status : {OfferSyncStatus::LocalOnly, OfferSyncStatus::Pending, OfferSyncStatus::Synced,
                      OfferSyncStatus::Error, OfferSyncStatus::Conflict})
    if (offer_sync_status_text(status) == text) return status;
  return fail(offer_model_invalid("unknown offer sync status: " + std::string(text)));
}

// Keeping the same status is allowed throughout. ENDED leads nowhere else, and ERROR is entered
// from no other status.
bool offer_status_transition_allowed(OfferStatus from, OfferStatus to) {
  // Rows: from; columns: to, both in the enumeration's order
  // (DRAFT, READY, ACTIVE, PAUSED, ENDED, ERROR).
  static constexpr bool kAllowed[6][6] = {
      {true, true, false, false, true, false},    // DRAFT
      {true, true, true, false, true, false},     // READY
      {false, false, true, true, true, false},    // ACTIVE
      {false, false, true, true, true, false},    // PAUSED
      {false, false, false, false, true, false},  // ENDED
      {true, true, false, false, true, true},     // ERROR
  };
  // The enumerators must stay numbered 0 to 5 in the table's order. READY to ACTIVE reads row 1,
  // column 2, which is true; DRAFT to ACTIVE reads row 0, column 2, which is false.
  return kAllowed[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
}

// " Acme " becomes "Acme", and a text of spaces becomes nullopt, so blank input and missing input
// end up the same.
std::optional<std::string> optional_text_normalize(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = utf8_trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace kx::offers
