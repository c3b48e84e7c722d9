// integrations/allegro/returns_helpers.h
//
// The small pieces the Allegro return commands share (rejection, refund,
// commission claims, the return import): the error of an Allegro reply, the
// split of a refund over the returned order lines, the rejection's argument
// record and the readers of an Allegro customer return's items. Pure
// functions over their arguments: no lock, no stored data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/returns/return_case.h"
#include "support/app_error.h"
#include "support/json/command_lists.h"
#include "support/json/record.h"

namespace kx::allegro {

// The `input` argument of `reject_marketplace_return`: `id` and `code`
// required, `reason` null or missing for none; other members ignored, a
// member given twice refused.
struct RejectMarketplaceReturnInput {
  std::int64_t id = 0;  // return case id
  std::string code;     // the rejection code sent to Allegro
  std::optional<std::string> reason;
  bool operator==(const RejectMarketplaceReturnInput&) const = default;
};
constexpr auto json_record(std::type_identity<RejectMarketplaceReturnInput>) {
  using namespace kx::json;
  using R = RejectMarketplaceReturnInput;
  return record<R>("RejectMarketplaceReturnInput", field("id", &R::id), field("code", &R::code),
                   field("reason", &R::reason));
}

// The AppError of an Allegro reply outside 2xx, under `event` (a literal).
// Kind by status: 400, 404, 406, 422 MarketplaceValidation; 401
// MarketplaceAuthentication; 403 MarketplacePermission; 409
// MarketplaceConflict; 429 MarketplaceRateLimit; 500-599
// MarketplaceUnavailable; any other Integration. Detail: the first
// "errors" element's "userMessage", or its "message" only when
// "userMessage" is missing, provided the chosen member is a text; otherwise
// the status in decimal.
AppError allegro_returns_api_error(std::string_view event, std::uint16_t status, const nlohmann::json& body);

// One line of an Allegro payment refund: the order line id and the amount
// in main units (always a whole number of minor units / 100).
struct RefundLine {
  std::string line_id;
  double amount = 0;
  bool operator==(const RefundLine&) const = default;
};

// A returned line's value before the refund is shared out.
struct RefundLineValue {
  std::string line_id;
  double value = 0;  // price x returned quantity, main units
};

// The refund lines of a case from its Allegro checkout form: each case line
// (in item order) finds the first "lineItems" element whose "/offer/id"
// equals its order item id (else its SKU, else ""), whose "id" is a text and
// whose "/price/amount" is a decimal text; its value is price x quantity.
// Return "allegro.return.invalid": "order has no line items", "order line
// for offer {} was not found", "order line has no id", "order line has no
// price", "refund exceeds the value of returned order lines" (no lines, a
// total not above 0, or a refund above the total + 0.01).
[[nodiscard]] Result<std::vector<RefundLine>> allegro_refund_line_items(const returns::ReturnCase& value,
                                                                        const nlohmann::json& order);

// `refund_minor` (whole minor units) shared over the lines in proportion to
// their values (`total` their sum, above 0): each line but the last gets its
// proportional share rounded, yet never more than what is still to share;
// the last line gets what is left. So every share is 0 or more and the
// shares sum to exactly `refund_minor` (a negative `refund_minor` shares 0).
// 1000 over 10, 10, 10 gives 333, 333, 334; 2 over 1, 1, 1, 0.01 gives 1, 1,
// 0, 0.
std::vector<RefundLine> refund_line_shares(std::span<const RefundLineValue> lines, std::int64_t refund_minor,
                                           double total);

// The non-empty "/reason/userComment" texts of the items, in item order, unchanged.
std::vector<std::string> allegro_return_user_comments(std::span<const nlohmann::json> items);

// One line for an item that is an object with a text "name": that name,
// "offerId" as the order item id when it is a text, "quantity" when it is an
// integer that fits 64 bits (0 and negative kept) else 1, condition
// "UNKNOWN", resolution REFUND, no SKU. Nothing otherwise.
std::optional<ReturnItemInput> allegro_return_item_to_input(const nlohmann::json& item);
// The accepted items, in item order.
std::vector<ReturnItemInput> allegro_return_items_to_inputs(std::span<const nlohmann::json> items);

// JSON null for an absent text, the text otherwise.
nlohmann::json json_opt_text_value(const std::optional<std::string>& text);

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::RejectMarketplaceReturnInput);
