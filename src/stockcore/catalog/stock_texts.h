// stockcore/catalog/stock_texts.h
//
// The byte bounds of the texts the stock register stores (support/
// text_limits.h): a product's SKU and EAN, its name, its image address and
// unit value, a journal reason and note, an imported offer's identifiers, a
// location's name, code and colour. A text over its bound is refused
// (TextTooLong, naming the field and the bound) before anything is written,
// never cut.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "stockcore/placements/stock_refusal.h"
#include "support/text_limits.h"

namespace kx::stockcore {

inline constexpr std::size_t kStockCodeBytes = kNameTextBytes;      // SKU, EAN, offer id, account
inline constexpr std::size_t kStockNameBytes = kItemNameTextBytes;  // product name
inline constexpr std::size_t kStockUrlBytes = kUrlTextBytes;        // image address
inline constexpr std::size_t kStockShortBytes =
    kCodeTextBytes;  // unit value, reason, marketplace, location code and colour
inline constexpr std::size_t kStockNoteBytes = kNoteTextBytes;  // journal note
// A location's shape data (its JSON text as stored): an offer description's
// bound, the largest free text an owner's register holds, room for a
// polygon of hundreds of points.
inline constexpr std::size_t kStockMetaBytes = 40000;

// Whether the text is within its bound: nothing, else TextTooLong naming
// the field (`label`) and the bound.
[[nodiscard]] inline std::expected<void, StockRefusal> stock_text_check(std::string_view label, std::string_view text,
                                                                        std::size_t limit) {
  if (text_over(text, limit)) return std::unexpected(StockRefusal::text_too_long(label, limit));
  return {};
}
[[nodiscard]] inline std::expected<void, StockRefusal> stock_text_check(std::string_view label, const std::string& text,
                                                                        std::size_t limit) {
  return stock_text_check(label, std::string_view(text), limit);
}
[[nodiscard]] inline std::expected<void, StockRefusal> stock_text_check(std::string_view label,
                                                                        const std::optional<std::string>& text,
                                                                        std::size_t limit) {
  if (text_over(text, limit)) return std::unexpected(StockRefusal::text_too_long(label, limit));
  return {};
}

}  // namespace kx::stockcore
