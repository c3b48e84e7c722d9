/*
 * Builds small strings out of names, addresses and codes, or tests and trims them, with no state
 * kept between calls. The product slug, the blank test and the classification code check walk the
 * text by code point through the UTF-8 decoder. The trim, case and digit helpers work byte by byte
 * and act on ASCII alone, so multi-byte characters pass through them whole or are skipped. Absent
 * values travel as empty optionals, and just the classification code check reports an error.
 */
#include "support/text_helpers.h"

#include "support/unicode.h"

namespace kx {
namespace {

// The ASCII letter a Polish letter (lower case) is written as in a slug.
std::optional<char> polish_to_ascii(char32_t c) {
  switch (c) {
    // Lower-case letters alone are listed, so the caller must lower the text first. Two letters
    // share "z", so different names can give one slug; the id in the address tells them apart.
    case U'ą': return 'a';
    case U'ć': return 'c';
    case U'ę': return 'e';
    case U'ł': return 'l';
    case U'ń': return 'n';
    case U'ó': return 'o';
    case U'ś': return 's';
    case U'ź': return 'z';
    case U'ż': return 'z';
    default: return std::nullopt;
  }
}

bool is_ascii_alnum32(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> erli_product_page_url(std::string_view erli_site_url, std::string_view name,
                                                 std::int64_t id) {
  // Lowering comes before the letter mapping, which knows no capitals: "Żółta Łódź 5" becomes
  // "żółta łódź 5" and then the slug "zolta-lodz-5".
  std::string lowered = utf8_to_lower(utf8_trim(name));
  std::string slug;
  slug.reserve(lowered.size());
  auto push_dash = [&] {
    if (!slug.empty() && slug.back() != '-') slug += '-';
  };
  size_t at = 0;
  while (at < lowered.size()) {
    auto code_point = utf8_decode_next(lowered, at);
    if (code_point && is_ascii_alnum32(*code_point)) {
      slug += static_cast<char>(*code_point);
    } else if (auto letter = code_point ? polish_to_ascii(*code_point) : std::nullopt) {
      slug += *letter;
    } else {
      push_dash();  // leading dashes are never written
    }
  }
  // One pop is enough, because push_dash never writes two dashes in a row.
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name without a single Latin letter or digit leaves the slug empty, and such a product gets
  // no address.
  if (id <= 0 || slug.empty()) return std::nullopt;
  while (erli_site_url.ends_with('/')) erli_site_url.remove_suffix(1);
  return std::string(erli_site_url) + "/produkt/" + slug + "," + std::to_string(id);
}

std::string image_file_name_from_url(std::string_view address, std::size_t position) {
  std::string_view name = address;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (auto cut = name.find_first_of("?#"); cut != std::string_view::npos) name = name.substr(0, cut);
  // Also true for an empty name, where nothing but dots can be found either.
  bool only_dots = name.find_first_not_of('.') == std::string_view::npos;
  if (!name.empty() && name.find('.') != std::string_view::npos && name.size() <= 120 && !only_dots)
    return std::string(name);
  return "image-" + std::to_string(position + 1) + ".jpg";
}

std::optional<std::size_t> split_numeric_suffix(std::string_view code) {
  auto dash = code.rfind('-');
  // "A-" has its dash at 1 and size 2, so nothing follows the dash and there is no suffix.
  if (dash == std::string_view::npos || dash + 1 == code.size()) return std::nullopt;
  for (char c : code.substr(dash + 1))
    if (c < '0' || c > '9') return std::nullopt;
  return dash;
}

void string_push_ascii_digits(std::string_view text, std::string& target) {
  for (char c : text)
    if (c >= '0' && c <= '9') target += c;
}

std::string_view ascii_trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  // A first non-blank byte implies a last one, so `last` is valid here. For " ab " the two are 1
  // and 2, giving length 2. The view points into the caller's text.
  return text.substr(first, last - first + 1);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes a length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::optional<std::string> opt_string_nonblank(std::optional<std::string> text) {
  // Blank is judged by Unicode white space, so a text of no-break spaces counts as absent too.
  if (!text || utf8_trim(*text).empty()) return std::nullopt;
  return text;
}

std::string country_code_or_pl(std::optional<std::string_view> code) {
  // Absence alone selects the default; a present but empty code comes back empty.
  return code ? std::string(*code) : std::string("PL");
}

Result<std::optional<std::string>> invoice_check_classification_code_length(std::optional<std::string_view> code,
                                                                            std::size_t max_chars) {
  if (!code) return std::optional<std::string>();
  std::string_view trimmed = utf8_trim(*code);
  if (trimmed.empty()) return std::optional<std::string>();
  std::size_t characters = 0;
  // Counted as the decoder steps: one per code point, one per byte that does
  // not begin a well-formed sequence. Only the step matters here, not the
  // decoded value, and the decoder cannot fail: a broken byte is one step.
  for (size_t at = 0; at < trimmed.size(); ++characters) utf8_decode_next(trimmed, at);
  // The limit is inclusive: a code of exactly `max_chars` characters passes. Blanks at the ends
  // were trimmed before counting.
  if (characters > max_chars)
    return fail(app_error_new_str(AppErrorKey::Invoice, "invoice.model.invalid",
                                  "invoice item classification code is too long"));
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace kx
