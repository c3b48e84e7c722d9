// support/carriers.h
//
// Carrier names as marketplaces write them, reduced to the program's carrier
// keys ("inpost", "dpd", ..., "other"), and the small name comparisons the
// order mappings share. Pure functions; no state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx {

// The carrier key of a free delivery-method or carrier text: the text is
// lower-cased (Unicode) and the first table row with a part contained
// anywhere in it wins (plain substrings: "ups" matches inside longer words
// and "inpost" beats every later row). Absent or unmatched -> "other".
std::string_view normalize_carrier_name(std::optional<std::string_view> text);

// Display text of a courier-pickup carrier code ("INPOST" -> "InPost",
// "ALLEGRO" -> "Allegro Delivery", "ALLEGRO_ONE" -> "Allegro One",
// "ALLEGRO_ONE_BOX" -> "Allegro One Box"); any other code unchanged (exact,
// case-sensitive).
std::string pickup_carrier_display_name(std::string_view code);

// Only the ASCII letters and digits of the text, letters in lower case.
std::string normalize_alnum_lowercase(std::string_view text);

// True when normalize_alnum_lowercase(text) equals one of the names exactly
// (names are given already reduced, e.g. "readytopickup").
bool matches_known_name_normalized(std::string_view text, std::span<const std::string_view> names);

}  // namespace kx
