// domain/invoices/fa3_text.h
//
// The text rules of the FA(3) document: escaping, elements, the amount and
// decimal forms. The document is written into one growing text (no
// indentation, no line breaks between elements).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx::invoices {

// "&" "<" ">" '"' "'" become entities; U+0000-U+0008, U+000B, U+000C,
// U+000E-U+001F and U+007F-U+009F are dropped (XML cannot carry them); tab,
// line feed, carriage return and everything else are copied.
void xml_escape_into(std::string& out, std::string_view text);
// <tag>escaped text</tag>, also for an empty text.
void xml_write_element(std::string& out, std::string_view tag, std::string_view text);
// Written only when present and not blank after trimming, then trimmed.
void xml_write_optional_element(std::string& out, std::string_view tag, const std::optional<std::string>& text);
void xml_open(std::string& out, std::string_view tag);
void xml_close(std::string& out, std::string_view tag);

// The trimmed text; absent or blank fails with Invoice "invoice.fa3.invalid"
// "FA(3) requires {label}".
[[nodiscard]] Result<std::string> fa3_require_text(const std::optional<std::string>& text, std::string_view label);

// Minor units as "-123.45", "0.05", "0.00".
std::string fa3_amount_text(std::int64_t minor_units);
// Eight decimals, then trailing zeros and a trailing "." removed
// (2.5 -> "2.5", 3.0 -> "3", 19.999999999 -> "20").
std::string fa3_decimal_text(double value);

// True when the text is empty after trimming Unicode white space.
bool fa3_blank(std::string_view text);

}  // namespace kx::invoices
