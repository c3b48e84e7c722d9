// integrations/inpost_common/receiver.cpp
//
// See receiver.h.

#include "integrations/inpost_common/receiver.h"

#include <vector>

#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::inpost {
namespace {

bool has_ascii_digit(std::string_view token) {
  for (char c : token)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Tokens of `text` between runs of Unicode white space. Bytes that are not
// UTF-8 count as part of a token.
std::vector<std::string_view> white_space_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    // Keeps where this character starts, since decoding moves `at` past it; a token must end
    // before a white space character that is several bytes long.
    std::size_t here = at;
    auto character = utf8_decode_next(text, at);
    if (at == here) at = here + 1;  // never stall on a broken byte
    bool white = character && unicode_is_white_space(*character);
    if (white) {
      // `start` is npos between tokens, so a run of white space closes one token and adds no empty
      // ones. The views point into `text`, which has to outlive them.
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

std::string join(const std::vector<std::string_view>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    // Tokens are rejoined with one space, whatever white space stood between them in the line.
    if (!out.empty()) out += ' ';
    out += tokens[i];
  }
  return out;
}

}  // namespace

Result<InpostOrderReceiver> inpost_load_order_receiver(sqlite3* connection, std::int64_t order_db_id,
                                                       std::string_view owner) {
  return orders::order_receiver_load(connection, order_db_id, owner);
}

std::pair<std::string, std::string> inpost_split_receiver_name(std::string_view name) {
  std::string_view trimmed = utf8_trim(name);
  std::size_t space = trimmed.find(' ');
  if (space == std::string_view::npos) return {std::string(), std::string(trimmed)};
  return {std::string(trimmed.substr(0, space)), std::string(utf8_trim(trimmed.substr(space + 1)))};
}

Result<std::pair<std::string, std::string>> inpost_split_street_building(std::string_view line) {
  auto tokens = white_space_tokens(utf8_trim(line));
  const std::size_t n = tokens.size();
  std::optional<std::size_t> cut;
  // Visits n-1 down to 1 and leaves index 0 to the check below; with no tokens the body is not
  // entered. Tokens after the last one with a digit stay with it: "Main 12 A" cuts at 1, giving
  // "Main" and "12 A".
  for (std::size_t i = n; i-- > 1;) {
    if (has_ascii_digit(tokens[i])) {
      cut = i;
      break;
    }
  }
  // Reached with a digit in the first token only, as in "12 Long Street"; the cut at 1 lets the
  // swap below recognise it.
  if (!cut && n > 0 && has_ascii_digit(tokens[0])) cut = 1;
  if (!cut) {
    return fail(app_error_new(AppErrorKey::Shipment, "inpost.address.missing_building_number",
                              "street has no building number: " + std::string(line)));
  }
  std::string street;
  std::string building;
  // The last token must have no digit, or the number is taken from the end. "3 5 Maja" swaps to "5
  // Maja" and "3", while "12 5" stays "12" and "5". A set cut implies at least one token, so n - 1
  // is a valid index.
  if (*cut == 1 && has_ascii_digit(tokens[0]) && !has_ascii_digit(tokens[n - 1])) {
    street = join(tokens, 1, n);
    building = std::string(tokens[0]);
  } else {
    street = join(tokens, 0, *cut);
    building = join(tokens, *cut, n);
  }
  // A lone token with a digit lands here: its cut is 1, which equals n, so the building number is
  // joined from nothing.
  if (street.empty() || building.empty()) {
    return fail(app_error_new(AppErrorKey::Shipment, "inpost.address.invalid_street_split",
                              "street=" + street + ", building=" + building));
  }
  return std::pair{std::move(street), std::move(building)};
}

std::string inpost_normalize_phone(std::string_view phone, std::optional<std::string_view> country_code) {
  std::string digits;
  for (char c : phone)
    if (c >= '0' && c <= '9') digits += c;
  // Setting bit 0x20 lowers an ASCII letter, so "PL", "pl" and "Pl" all match.
  bool poland = country_code && country_code->size() == 2 && ((*country_code)[0] | 0x20) == 'p' &&
                ((*country_code)[1] | 0x20) == 'l';
  // The length check keeps a nine-digit number that itself begins with 48. "+48 600 700 800"
  // becomes 48600700800, then 600700800.
  if (poland && digits.size() == 11 && digits.starts_with("48")) return digits.substr(2);
  return digits;
}

std::optional<std::string> non_empty_text(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace kx::inpost
