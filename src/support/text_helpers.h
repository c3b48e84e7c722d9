// support/text_helpers.h
//
// Small text shapes shared by the marketplace mappings, the stock register
// and invoicing: product page addresses, image file names, numeric suffixes
// of location codes, digit filters, blank and country defaults, ASCII case,
// and the length check of invoice classification codes. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {

// "{erli_site_url}/produkt/{slug},{id}": the slug is the trimmed, lower-cased
// name with the Polish letters reduced to ASCII, every other character but an
// ASCII letter or digit as "-", runs of "-" collapsed and none at either end.
// None when id <= 0 or the slug is empty. `erli_site_url` is the setting
// (AppSettings::erli_site_url); a trailing "/" of it is not doubled.
std::optional<std::string> erli_product_page_url(std::string_view erli_site_url, std::string_view name,
                                                 std::int64_t id);

// The last path part of an image address without its query or fragment,
// when it is non-empty, holds a "." and is at most 120 bytes (and is not
// made of dots alone, which would name a folder); else "image-{position+1}.jpg".
// `position` counts from 0.
std::string image_file_name_from_url(std::string_view address, std::size_t position);

// The position of the last "-" when at least one character follows it and
// all of them are ASCII digits ("A-01-12" -> 4); else none.
std::optional<std::size_t> split_numeric_suffix(std::string_view code);

// Appends the ASCII digits of `text` to `target`.
void string_push_ascii_digits(std::string_view text, std::string& target);

// The text without the ASCII white space (" \t\r\n\f\v") at either end.
std::string_view ascii_trim(std::string_view text);

// ASCII letters upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);

// ASCII letters lower-cased; every other byte unchanged. The one-character
// form is inline: the log's redaction calls it for every byte it reads.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// True when the texts are equal with ASCII letters compared without case
// (header names, schemes, status words); other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b);

// The text, untrimmed, unless it is absent or blank after trimming.
std::optional<std::string> opt_string_nonblank(std::optional<std::string> text);

// The code, or "PL" when absent.
std::string country_code_or_pl(std::optional<std::string_view> code);

// Trimmed code; empty after trimming -> none. More than `max_chars`
// characters (code points) -> Invoice error "invoice.model.invalid".
[[nodiscard]] Result<std::optional<std::string>> invoice_check_classification_code_length(
    std::optional<std::string_view> code, std::size_t max_chars);

}  // namespace kx
