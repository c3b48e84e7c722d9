// support/text_limits.h
//
// Byte bounds (UTF-8) of stored texts that come in from the interface or
// from a platform's reply and that no record rule of their own bounds: an
// account name, a product's code or name, a street, a location. Each is the
// bound of a nearby record that already holds such a text, so a value that
// passes here also passes there. A text over its bound is refused where it
// enters, never cut: the subsystem words the refusal in its own style, and
// nothing of the call is stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// A name or an identifier: an integration's account name and login, a
// product's SKU or EAN, a receiver's name, street or city, a location's
// name. The canonical order's bound for its account name and order id.
inline constexpr std::size_t kNameTextBytes = 256;

// The name of a product or item: a customer return item's bound.
inline constexpr std::size_t kItemNameTextBytes = 512;

// An address (an image's): the offer's primary image address bound.
inline constexpr std::size_t kUrlTextBytes = 2048;

// A short code: a location code, a colour, a unit value, a journal reason:
// the offer's condition code bound.
inline constexpr std::size_t kCodeTextBytes = 64;

// A free note: a customer return's reason details bound.
inline constexpr std::size_t kNoteTextBytes = 4000;

// True when the text holds more than `limit` bytes.
[[nodiscard]] inline bool text_over(std::string_view text, std::size_t limit) { return text.size() > limit; }
[[nodiscard]] inline bool text_over(const std::string& text, std::size_t limit) { return text.size() > limit; }
[[nodiscard]] inline bool text_over(const std::optional<std::string>& text, std::size_t limit) {
  return text && text->size() > limit;
}

}  // namespace kx
