// integrations/allegro/returns_helpers.cpp
#include "integrations/allegro/returns_helpers.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "integrations/allegro/orders.h"
#include "support/json/record_read.h"
#include "support/money.h"

// Turns Allegro JSON into refund lines, return items, comments and errors, and supplies the
// readers of the rejection argument. A refund runs from allegro_refund_line_items, which matches
// each case line to an order line and prices it, into refund_line_shares, which splits the amount
// in minor units. The item readers judge each element by itself and drop those that do not
// qualify. Nothing is kept between calls.
KX_JSON_READERS(kx::allegro::RejectMarketplaceReturnInput);

namespace kx::allegro {

namespace {

// The value two object levels down, or nullptr.
const nlohmann::json* member_at(const nlohmann::json& value, std::string_view outer, std::string_view inner) {
  if (!value.is_object()) return nullptr;
  auto first = value.find(outer);
  if (first == value.end() || !first->is_object()) return nullptr;
  auto second = first->find(inner);
  // The pointer leads into `value` and lasts only as long as that document stays alive and
  // unchanged. A member holding JSON null still gives a non-null pointer, so callers check the
  // type as well.
  return second == first->end() ? nullptr : &*second;
}

// Plain digits with at most one decimal point ("12", "12.5", "0.99"); no
// sign, exponent or blanks.
std::optional<double> decimal_text(std::string_view text) {
  // Refuses "" and ".", which hold no digit; ".5" and "5." pass.
  bool digit = false;
  bool point = false;
  // The scan is stricter than from_chars, which would also take "-5", "inf" and "nan".
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  // from_chars ignores the locale, so the point is the decimal separator everywhere. A number too
  // large for a double comes back as an error and gives none.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

AppError invalid(std::string detail) { return AppError::return_case("allegro.return.invalid", std::move(detail)); }

}  // namespace

AppError allegro_returns_api_error(std::string_view event, std::uint16_t status, const nlohmann::json& body) {
  std::string detail = allegro_error_text(body).value_or(std::to_string(status));
  return app_error_new(allegro_status_error_kind(status), event, std::move(detail));
}

std::vector<RefundLine> refund_line_shares(std::span<const RefundLineValue> lines, std::int64_t refund_minor,
                                           double total) {
  std::vector<RefundLine> out;
  out.reserve(lines.size());
  // A negative refund leaves 0 to share. refund_main below stays negative, but the clamp to 0..0
  // still makes each share 0.
  std::int64_t remaining = std::max<std::int64_t>(refund_minor, 0);
  double refund_main = static_cast<double>(refund_minor) / 100.0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The last line keeps this value, so it absorbs the rounding difference of the lines before
    // it. For 2 over 1, 1, 1, 0.01 the first share is 1 * 0.02 / 3.01, about 0.0066, which rounds
    // to 1; the second takes the other 1, and the rest are clamped to 0.
    std::int64_t share = remaining;
    if (i + 1 < lines.size()) {
      // The proportional share, but never more than is left: rounding each
      // line up must not leave a later line below zero.
      share = std::clamp<std::int64_t>(money_to_minor_units(lines[i].value * refund_main / total), 0, remaining);
    }
    // Because the share was clamped first, this never goes below 0, and std::clamp needs its upper
    // bound to be no less than its lower one.
    remaining -= share;
    out.push_back(RefundLine{lines[i].line_id, static_cast<double>(share) / 100.0});
  }
  return out;
}

Result<std::vector<RefundLine>> allegro_refund_line_items(const returns::ReturnCase& value,
                                                          const nlohmann::json& order) {
  if (!order.is_object()) return fail(invalid("order has no line items"));
  auto line_items = order.find("lineItems");
  if (line_items == order.end() || !line_items->is_array()) return fail(invalid("order has no line items"));
  if (value.items.empty()) return fail(invalid("refund exceeds the value of returned order lines"));
  std::vector<RefundLineValue> lines;
  lines.reserve(value.items.size());
  double total = 0;
  for (const returns::ReturnItem& item : value.items) {
    // A present order item id is used even when it is empty; the SKU counts only when the id is
    // absent.
    std::string key = item.order_item_id ? *item.order_item_id : item.sku.value_or(std::string());
    const nlohmann::json* matched = nullptr;
    // The first match wins and is not used up, so two case lines with the same key resolve to the
    // same order line.
    for (const nlohmann::json& line : *line_items) {
      const nlohmann::json* offer_id = member_at(line, "offer", "id");
      if (offer_id && offer_id->is_string() && offer_id->get_ref<const std::string&>() == key) {
        matched = &line;
        break;
      }
    }
    if (!matched) return fail(invalid("order line for offer " + key + " was not found"));
    auto id = matched->find("id");
    if (id == matched->end() || !id->is_string()) return fail(invalid("order line has no id"));
    const nlohmann::json* amount = member_at(*matched, "price", "amount");
    std::optional<double> price;
    // Only a text amount is read: "12.50" gives 12.5, while the JSON number 12.5 ends as "order
    // line has no price".
    if (amount && amount->is_string()) price = decimal_text(amount->get_ref<const std::string&>());
    if (!price) return fail(invalid("order line has no price"));
    double line_value = *price * static_cast<double>(item.quantity);
    total += line_value;
    lines.push_back(RefundLineValue{id->get<std::string>(), line_value});
  }
  // Keeps a zero total away from the division in refund_line_shares; the negated form would catch
  // NaN too. The 0.01 leaves room for rounding: with a total of 30.00 a refund of 30.005 passes
  // and 30.02 fails.
  if (!(total > 0) || value.refund_amount > total + 0.01)
    return fail(invalid("refund exceeds the value of returned order lines"));
  return refund_line_shares(lines, money_to_minor_units(value.refund_amount), total);
}

std::vector<std::string> allegro_return_user_comments(std::span<const nlohmann::json> items) {
  std::vector<std::string> comments;
  for (const nlohmann::json& item : items) {
    // An element that is no object, or has no "reason" object, gives nullptr here and is passed
    // over without failing the rest.
    const nlohmann::json* comment = member_at(item, "reason", "userComment");
    if (comment && comment->is_string() && !comment->get_ref<const std::string&>().empty())
      comments.push_back(comment->get<std::string>());
  }
  return comments;
}

std::optional<ReturnItemInput> allegro_return_item_to_input(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto name = item.find("name");
  if (name == item.end() || !name->is_string()) return std::nullopt;
  ReturnItemInput input;
  input.name = name->get<std::string>();
  auto offer = item.find("offerId");
  if (offer != item.end() && offer->is_string()) input.order_item_id = offer->get<std::string>();
  // Set before the lookup so that a missing, text, fractional or too large quantity keeps 1: "2"
  // and 2.0 both give 1, while 2 gives 2.
  input.quantity = 1;
  auto quantity = item.find("quantity");
  if (quantity != item.end()) {
    // is_number_integer is true for unsigned values too, and the parser stores non-negative
    // integers as unsigned. Those must go to the second branch, where the bound is checked before
    // the cast.
    if (quantity->is_number_integer() && !quantity->is_number_unsigned()) {
      input.quantity = quantity->get<std::int64_t>();
    } else if (quantity->is_number_unsigned() &&
               quantity->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      input.quantity = static_cast<std::int64_t>(quantity->get<std::uint64_t>());
    }
  }
  input.item_condition = "UNKNOWN";
  input.resolution = ReturnResolution::Refund;
  return input;
}

std::vector<ReturnItemInput> allegro_return_items_to_inputs(std::span<const nlohmann::json> items) {
  std::vector<ReturnItemInput> inputs;
  for (const nlohmann::json& item : items) {
    // Dropped items leave no gap, so positions in the result need not match positions in `items`.
    if (auto input = allegro_return_item_to_input(item)) inputs.push_back(std::move(*input));
  }
  return inputs;
}

nlohmann::json json_opt_text_value(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace kx::allegro
