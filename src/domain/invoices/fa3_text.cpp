// domain/invoices/fa3_text.cpp
#include "domain/invoices/fa3_text.h"

#include "support/money.h"
#include "support/unicode.h"

namespace kx::invoices {

// Produces the text pieces of the FA(3) document, each appended to the caller's string or returned
// as a new one. Escaping walks the UTF-8 bytes: special characters become entities, forbidden
// controls are skipped, and the rest is copied in runs. Element text passes through this function,
// while tag names are written as given, so a tag must already be valid XML.
void xml_escape_into(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&apos;";
        ++i;
        continue;
      default: break;
    }
    if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == 0x7F) {
      ++i;
      continue;
    }
    // U+0080-U+009F are C2 80 .. C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < n) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        i += 2;
        continue;
      }
    }
    // Copy the run of plain bytes up to the next byte that needs a look.
    std::size_t end = i + 1;
    // The run starts at i + 1, so the loop always moves forward, even when byte i is a C2 that
    // begins an allowed character such as U+00A0 (C2 A0).
    while (end < n) {
      const auto d = static_cast<unsigned char>(text[end]);
      if (d < 0x20 || d == 0x7F || d == 0xC2 || d == '&' || d == '<' || d == '>' || d == '"' || d == '\'') break;
      ++end;
    }
    out.append(text.data() + i, end - i);
    i = end;
  }
}

void xml_open(std::string& out, std::string_view tag) {
  out += '<';
  out += tag;
  out += '>';
}

void xml_close(std::string& out, std::string_view tag) {
  out += "</";
  out += tag;
  out += '>';
}

void xml_write_element(std::string& out, std::string_view tag, std::string_view text) {
  xml_open(out, tag);
  xml_escape_into(out, text);
  xml_close(out, tag);
}

// The trimmed view points into the caller's text, so nothing is copied before escaping.
void xml_write_optional_element(std::string& out, std::string_view tag, const std::optional<std::string>& text) {
  if (!text) return;
  std::string_view trimmed = utf8_trim(*text);
  if (trimmed.empty()) return;
  xml_write_element(out, tag, trimmed);
}

bool fa3_blank(std::string_view text) { return utf8_trim(text).empty(); }

Result<std::string> fa3_require_text(const std::optional<std::string>& text, std::string_view label) {
  if (text) {
    std::string_view trimmed = utf8_trim(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return fail(AppError::invoice("invoice.fa3.invalid", "FA(3) requires " + std::string(label)));
}

std::string fa3_amount_text(std::int64_t minor_units) {
  std::string text;
  // Negating as unsigned keeps the smallest int64 value defined, since its magnitude does not fit
  // the signed type.
  std::uint64_t magnitude =
      minor_units < 0 ? 0 - static_cast<std::uint64_t>(minor_units) : static_cast<std::uint64_t>(minor_units);
  // The sign is written on its own because small amounts lose it in the division: -5 gives
  // magnitude 5, then "-", "0", "." and "05", so "-0.05".
  if (minor_units < 0) text += '-';
  text += std::to_string(magnitude / 100);
  text += '.';
  const auto cents = static_cast<unsigned>(magnitude % 100);
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

std::string fa3_decimal_text(double value) {
  std::string text = format_fixed(value, 8);
  // Zeros are cut only after a decimal point, and the point stops the cut: 100 goes from
  // "100.00000000" to "100." to "100", not to "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace kx::invoices
