// integrations/inpost_merchant/receiver_text.cpp
//
// See receiver_text.h.

#include "integrations/inpost_merchant/receiver_text.h"

#include <vector>

namespace kx::inpost_merchant {
namespace {

// Splits a receiver's street line by cutting it into tokens, choosing the index where the building
// number starts and joining each side again with single spaces, so runs of white space in the
// input collapse. The phone and empty-text helpers stand apart from this and share no state with
// it.
bool has_digit(std::string_view token) {
  for (char c : token)
    if (c >= '0' && c <= '9') return true;
  return false;
}

std::string join(const std::vector<std::string>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += tokens[i];
  }
  return out;
}

bool is_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Tokens at runs of Unicode white space.
std::vector<std::string> tokens_of(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t start = i;
    char32_t c = static_cast<unsigned char>(line[i]);
    std::size_t length = 1;
    if (c >= 0xC0) {
      length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // A sequence that would run past the end is taken as one byte, which keeps the reads inside
      // the line. The mask then leaves a value below 8, so the byte is kept as text and not seen
      // as a space.
      if (start + length > line.size()) length = 1;
      c = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      // Each further byte adds six bits: C2 A0 gives 2 * 64 + 32 = 0xA0, the no-break space.
      for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(line[start + k]) & 0x3F);
    }
    i += length;
    if (is_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token.
      current.clear();
    } else {
      current.append(line.substr(start, length));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

Result<std::pair<std::string, std::string>> inpost_split_street_building(std::string_view line) {
  const auto tokens = tokens_of(line);
  const std::size_t n = tokens.size();
  std::optional<std::size_t> cut;
  // Visits n-1 down to 1 and stops at once for zero or one token. "Long Street 12 A" cuts at index
  // 2, giving "Long Street" and "12 A"; "3 Maja 12" gives "3 Maja" and "12".
  for (std::size_t i = n; i-- > 1;) {
    if (has_digit(tokens[i])) {
      cut = i;
      break;
    }
  }
  if (!cut) {
    if (n == 0 || !has_digit(tokens[0])) {
      return fail(AppError::shipment("inpost.address.missing_building_number",
                                     "street has no building number: " + std::string(line)));
    }
    cut = 1;
  }
  std::string street, building;
  // Number first, as in "12 Long Street": the sides swap. A last token with a digit prevents this,
  // so "3 12" stays street "3", building "12".
  if (*cut == 1 && has_digit(tokens[0]) && !has_digit(tokens[n - 1])) {
    street = join(tokens, 1, n);
    building = tokens[0];
  } else {
    street = join(tokens, 0, *cut);
    building = join(tokens, *cut, n);
  }
  // A lone "12" ends here: it becomes the street and leaves the building empty.
  if (street.empty() || building.empty()) {
    return fail(
        AppError::shipment("inpost.address.invalid_street_split", "street=" + street + ", building=" + building));
  }
  return std::pair{std::move(street), std::move(building)};
}

std::string inpost_normalize_phone(std::string_view phone, const std::optional<std::string>& country_code) {
  std::string digits;
  for (char c : phone)
    if (c >= '0' && c <= '9') digits += c;
  // OR with 0x20 lower-cases an ASCII letter. "+48 600 700 800" has 11 digits and becomes
  // "600700800"; a nine-digit number starting with 48 is left whole.
  if (country_code && country_code->size() == 2 && (((*country_code)[0] | 0x20) == 'p') &&
      (((*country_code)[1] | 0x20) == 'l') && digits.size() == 11 && digits.starts_with("48")) {
    return digits.substr(2);
  }
  return digits;
}

std::optional<std::string> non_empty_text(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace kx::inpost_merchant
