/*
 * Reduces carrier texts to fixed keys by searching an ordered table, and compares other names by
 * their ASCII letters and digits alone. The two ways are separate: normalize_carrier_name looks
 * for a part anywhere in the text, while matches_known_name_normalized wants the whole reduced
 * text to be equal.
 */
#include "support/carriers.h"

#include <initializer_list>

#include "support/unicode.h"

namespace kx {
namespace {

// The list only points at its parts, so rows belong in a static table that keeps them alive. Parts
// must be lower case, as the searched text is.
struct CarrierRow {
  std::initializer_list<std::string_view> parts;
  std::string_view key;
};

// Tried in this order; the order decides between texts naming two carriers.
const CarrierRow kCarrierRows[] = {
    {{"inpost", "paczkomat"}, "inpost"},
    {{"dpd"}, "dpd"},
    {{"dhl"}, "dhl"},
    {{"ups"}, "ups"},
    {{"orlen", "ruch"}, "orlen"},
    {{"poczta", "pocztex"}, "poczta_polska"},  // Pocztex is Poczta Polska's courier
    {{"packeta", "zasilkovna"}, "packeta"},
    {{"we|do", "wedo", "we do"}, "wedo"},
    {{"express one", "express_one", "expressone"}, "express_one"},
    {{"gls"}, "gls"},
    {{"fedex"}, "fedex"},
    {{"allegro one", "one box", "automat paczkowy"}, "allegro_one"},
};

}  // namespace

// "Allegro One Box, DPD" gives "dpd", because that row stands before allegro_one.
std::string_view normalize_carrier_name(std::optional<std::string_view> text) {
  std::string lowered = utf8_to_lower(text.value_or(std::string_view()));
  for (const auto& row : kCarrierRows)
    for (std::string_view part : row.parts)
      if (lowered.find(part) != std::string::npos) return row.key;
  return "other";
}

std::string pickup_carrier_display_name(std::string_view code) {
  if (code == "INPOST") return "InPost";
  if (code == "ALLEGRO") return "Allegro Delivery";
  if (code == "ALLEGRO_ONE") return "Allegro One";
  if (code == "ALLEGRO_ONE_BOX") return "Allegro One Box";
  return std::string(code);
}

std::string normalize_alnum_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Bytes outside ASCII are dropped, not transliterated: "Łódź 1" becomes "d1".
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

bool matches_known_name_normalized(std::string_view text, std::span<const std::string_view> names) {
  std::string reduced = normalize_alnum_lowercase(text);
  for (std::string_view name : names)
    if (reduced == name) return true;
  return false;
}

}  // namespace kx
