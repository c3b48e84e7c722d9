// domain/orders/canonical_order.cpp
#include "domain/orders/canonical_order.h"

#include <locale.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "support/json/datetime.h"
#include "support/money.h"
#include "support/text_escape.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

// The position of a text is the numeric value of its enumerator, so Returned (3) gives "RETURNED".
// Table and enum must change together; reordering one alone would give stored rows another
// meaning.
constexpr std::array<std::string_view, 4> kOrderStatusTexts{"PENDING_PAYMENT", "CONFIRMED", "CANCELED", "RETURNED"};
// "CANCELED" stands in both tables, at index 2 above and 4 here, so a text has to be read back by
// the function of its own kind.
constexpr std::array<std::string_view, 5> kFulfillmentTexts{"UNFULFILLED", "PROCESSING", "SHIPPED", "DELIVERED",
                                                            "CANCELED"};

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// The value of a text that passed is_decimal_number, read in the C locale (the
// window toolkit may set one with a decimal comma).
double decimal_value(const std::string& text) {
  // Created on the first call and kept for the life of the process. Under a decimal-comma locale
  // plain strtod would stop at the point and read "129.99" as 129.
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // No end pointer is taken, so trailing text would go unnoticed; the caller must have checked the
  // form first. An exponent too large, as in "1e999", comes back as infinity.
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// The form is checked before the value is read. "1e999" passes the form and fails as infinite,
// "-0.01" fails as negative, and "-0" passes because negative zero is not below zero.
bool amount_is_valid(const std::string& amount) {
  if (!is_decimal_number(amount)) return false;
  double value = decimal_value(amount);
  return std::isfinite(value) && !(value < 0);
}

// Counts bytes and compares with the ASCII range, so the locale plays no part: "PLN" passes, "pln"
// and "PL" do not.
bool currency_is_valid(std::string_view currency) {
  if (currency.size() != 3) return false;
  for (char c : currency)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// The event is a parameter so that item prices and order totals share one rule but are reported
// under different codes.
Status check_money(const MoneyData& money, std::string_view event) {
  if (money_is_valid(money)) return {};
  return fail(AppError::invalid_order_data(event, "invalid money: MoneyData { amount: " + quoted_escaped(money.amount) +
                                                      ", currency: " + quoted_escaped(money.currency) + " }"));
}

AppError invalid(std::string_view event, std::string detail) {
  return AppError::invalid_order_data(event, std::move(detail));
}

}  // namespace

// Indexes without a bounds check, so the value must be one of the declared enumerators; a number
// cast from elsewhere has to be checked first.
std::string_view canonical_order_status_text(CanonicalOrderStatus status) {
  return kOrderStatusTexts[static_cast<size_t>(status)];
}
std::string_view canonical_fulfillment_status_text(CanonicalFulfillmentStatus status) {
  return kFulfillmentTexts[static_cast<size_t>(status)];
}
std::optional<CanonicalOrderStatus> canonical_order_status_from_text(std::string_view text) {
  for (size_t index = 0; index < kOrderStatusTexts.size(); ++index)
    if (kOrderStatusTexts[index] == text) return static_cast<CanonicalOrderStatus>(index);
  return std::nullopt;
}
std::optional<CanonicalFulfillmentStatus> canonical_fulfillment_status_from_text(std::string_view text) {
  for (size_t index = 0; index < kFulfillmentTexts.size(); ++index)
    if (kFulfillmentTexts[index] == text) return static_cast<CanonicalFulfillmentStatus>(index);
  return std::nullopt;
}

bool money_is_valid(const MoneyData& money) {
  return currency_is_valid(money.currency) && amount_is_valid(money.amount);
}

// Returns at the first failure, so the order of the blocks decides which event is reported. The
// sets below hold views into `order`, which must stay unchanged during the call.
Status canonical_order_validate(const CanonicalOrder& order) {
  const std::pair<std::string_view, const std::string*> identity[] = {
      {"owner", &order.owner}, {"account_name", &order.account_name}, {"external_order_id", &order.external_order_id}};
  for (const auto& [name, value] : identity) {
    // Blankness is judged on the trimmed text but the length on the raw one: 256 bytes pass, 257
    // fail even if the last is a space.
    if (blank(*value) || value->size() > 256)
      return fail(invalid("order.canonical.invalid_identity", "invalid field: " + std::string(name)));
  }
  if (order.external_updated_at) {
    json::DateTime parsed;
    // The parser returns null on success and the reason otherwise. The parsed value is dropped, as
    // only the form matters here.
    if (const char* error = json::parse_rfc3339(*order.external_updated_at, parsed))
      return fail(invalid("order.canonical.invalid_external_updated_at",
                          "invalid external_updated_at=" + *order.external_updated_at + ": " + error));
  }
  if (order.pickup && blank(order.pickup->id))
    return fail(invalid("order.canonical.empty_pickup_id", "pickup point has no external id"));
  for (size_t index = 0; index < order.items.size(); ++index) {
    const auto& item = order.items[index];
    if (blank(item.external_offer_id) || blank(item.product_name) || item.quantity < 1)
      return fail(invalid("order.canonical.invalid_item", "invalid item at index " + std::to_string(index)));
    // Checked inside the loop, so a bad price in item 0 is reported before a blank name in item 1.
    TRY_STATUS(check_money(item.price, "order.canonical.invalid_item_money"));
  }
  if (order.delivery_cost) TRY_STATUS(check_money(*order.delivery_cost, "order.canonical.invalid_money"));
  if (order.total_to_pay) TRY_STATUS(check_money(*order.total_to_pay, "order.canonical.invalid_money"));
  std::set<std::pair<std::string_view, std::string_view>> shipments_seen;
  for (const auto& shipment : order.imported_shipments) {
    if (blank(shipment.external_shipment_id) ||
        !shipments_seen.emplace(shipment.provider, shipment.external_shipment_id).second)
      return fail(invalid("order.canonical.invalid_shipment", "invalid or duplicate imported shipment"));
  }
  std::set<std::string_view> providers;
  for (const auto& provider : order.shipment_snapshot_providers) {
    if (!providers.insert(provider).second)
      return fail(invalid("order.canonical.duplicate_shipment_scope", "duplicate shipment snapshot provider"));
  }
  // An empty list claims no provider as complete, so shipments of any provider pass. Once one is
  // named, a shipment from another provider fails the order.
  if (!providers.empty()) {
    for (const auto& shipment : order.imported_shipments) {
      if (!providers.contains(shipment.provider))
        return fail(invalid("order.canonical.shipment_outside_snapshot_scope",
                            "imported shipment is outside the authoritative provider scope"));
    }
  }
  std::set<std::string_view> keys;
  for (const auto& param : order.platform_params) {
    if (blank(param.key) || !keys.insert(param.key).second)
      return fail(invalid("order.canonical.invalid_platform_param", "empty or duplicate platform parameter"));
  }
  return {};
}

}  // namespace kx::orders
