// domain/offers/description_blueprint.h
//
// An offer description travels in two shapes: as a blueprint of sections
// (the Allegro and Erli documents: "sections", each with "items" of type
// "TEXT" holding HTML in "content" or "IMAGE" holding an address in "url")
// and as one HTML text (the InPost merchant document, the local
// `description`). These steps walk a blueprint into description parts and
// turn parts back into HTML fragments; markup always passes through
// `offer_html_sanitize` on the way. Each `*_next` step takes a cursor that
// it advances, and gives nothing at the end. Pure; no state, no storage.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace kx::offers {

struct OfferDescriptionPart {
  enum class Kind { Markup, Image };
  Kind kind = Kind::Markup;
  std::string text;  // sanitised HTML, or the image address
  bool operator==(const OfferDescriptionPart&) const = default;
};

// The elements of a JSON array, one after the other; any other value has
// none. The value must outlive the cursor.
struct JsonItemsCursor {
  explicit JsonItemsCursor(const nlohmann::json& array);
  nlohmann::json::const_iterator at, end;
};

// Parts, one after the other. The parts must outlive the cursor.
struct DescriptionPartsCursor {
  std::span<const OfferDescriptionPart> parts;
  std::size_t at = 0;
};

// The next part of the sections under `sections` (the elements of a
// "sections" array): every item of every section that is an object with an
// "items" array, in order, skipping items that give no part.
struct DescriptionSectionsCursor {
  explicit DescriptionSectionsCursor(const nlohmann::json& sections) : sections(sections), items(nlohmann::json()) {}
  JsonItemsCursor sections;
  JsonItemsCursor items;  // of the section being walked
};
std::optional<OfferDescriptionPart> offer_description_items_next(DescriptionSectionsCursor& cursor);

// IMAGE items give an image part of their trimmed "url" (none without one);
// any other item or value its trimmed "content", sanitised, unless blank.
std::optional<OfferDescriptionPart> offer_description_item_part(const nlohmann::json& item);

// The next non-blank fragment: a markup part sanitised, an image part as
// "<p>" + its escaped address + "</p>".
std::optional<std::string> offer_description_html_parts_next(DescriptionPartsCursor& cursor);

// An object item of type exactly "TEXT": its "content" string, untouched.
std::optional<std::string> offer_description_text_item_content(const nlohmann::json& item);

// A JSON string without its Unicode white space at the ends; "" otherwise.
std::string json_string_trimmed_or_empty(const nlohmann::json* value);
// The same, but nothing when not a string or empty once trimmed.
std::optional<std::string> json_string_trimmed_opt(const nlohmann::json* value);

// The next element that is a non-empty JSON string, untrimmed.
std::optional<std::string> json_nonempty_string_items_next(JsonItemsCursor& cursor);

}  // namespace kx::offers
