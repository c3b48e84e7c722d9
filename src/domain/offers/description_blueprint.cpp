// domain/offers/description_blueprint.cpp
#include "domain/offers/description_blueprint.h"

#include "domain/offers/description_sanitiser.h"
#include "support/unicode.h"

namespace kx::offers {
namespace {

// Walks a description's JSON one item at a time: the section cursor refills the item cursor, each
// item becomes at most one part, and parts later become HTML fragments. A value of the wrong type
// is read as one shared static empty array, so a cursor's two iterators belong to the same
// container and stay valid.
const nlohmann::json& description_empty_array() {
  static const nlohmann::json empty = nlohmann::json::array();
  return empty;
}

// Null covers both a value that is not an object and an absent key. A key holding JSON null still
// gives a pointer, so callers test the type as well.
const nlohmann::json* description_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool description_blank(std::string_view text) { return utf8_trim(text).empty(); }

}  // namespace

JsonItemsCursor::JsonItemsCursor(const nlohmann::json& array)
    : at(array.is_array() ? array.cbegin() : description_empty_array().cbegin()),
      end(array.is_array() ? array.cend() : description_empty_array().cend()) {}

// Finishes the current section before opening the next. The outer loop carries on past sections
// that yield nothing: with items [] and then [A], the first call returns A.
std::optional<OfferDescriptionPart> offer_description_items_next(DescriptionSectionsCursor& cursor) {
  for (;;) {
    while (cursor.items.at != cursor.items.end) {
      // The cursor moves on before the part is judged, so a skipped item is not met again.
      auto part = offer_description_item_part(*cursor.items.at++);
      if (part) return part;
    }
    if (cursor.sections.at == cursor.sections.end) return std::nullopt;
    const nlohmann::json& section = *cursor.sections.at++;
    const nlohmann::json* items = description_member(section, "items");
    cursor.items = JsonItemsCursor(items ? *items : description_empty_array());
  }
}

std::optional<OfferDescriptionPart> offer_description_item_part(const nlohmann::json& item) {
  const nlohmann::json* type = description_member(item, "type");
  // The string test must come first, because get_ref throws on another type. The match is exact:
  // "image" is handled as markup.
  if (type && type->is_string() && type->get_ref<const std::string&>() == "IMAGE") {
    auto url = json_string_trimmed_opt(description_member(item, "url"));
    if (!url) return std::nullopt;
    return OfferDescriptionPart{OfferDescriptionPart::Kind::Image, std::move(*url)};
  }
  std::string markup = offer_html_sanitize(json_string_trimmed_or_empty(description_member(item, "content")));
  // Tested after sanitising: "<img>" shrinks to nothing and is dropped, while "<p></p>" keeps its
  // tags and counts as content.
  if (description_blank(markup)) return std::nullopt;
  return OfferDescriptionPart{OfferDescriptionPart::Kind::Markup, std::move(markup)};
}

std::optional<std::string> offer_description_html_parts_next(DescriptionPartsCursor& cursor) {
  while (cursor.at < cursor.parts.size()) {
    const OfferDescriptionPart& part = cursor.parts[cursor.at++];
    // An address is escaped, not sanitised: "a?x=1&y=2" becomes "<p>a?x=1&amp;y=2</p>".
    std::string fragment = part.kind == OfferDescriptionPart::Kind::Markup
                               ? offer_html_sanitize(part.text)
                               : "<p>" + html_escape_text(part.text) + "</p>";
    if (!description_blank(fragment)) return fragment;
  }
  return std::nullopt;
}

std::optional<std::string> offer_description_text_item_content(const nlohmann::json& item) {
  const nlohmann::json* type = description_member(item, "type");
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != "TEXT") return std::nullopt;
  const nlohmann::json* content = description_member(item, "content");
  if (!content || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

std::string json_string_trimmed_or_empty(const nlohmann::json* value) {
  if (!value || !value->is_string()) return {};
  return std::string(utf8_trim(value->get_ref<const std::string&>()));
}

std::optional<std::string> json_string_trimmed_opt(const nlohmann::json* value) {
  std::string text = json_string_trimmed_or_empty(value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> json_nonempty_string_items_next(JsonItemsCursor& cursor) {
  while (cursor.at != cursor.end) {
    const nlohmann::json& element = *cursor.at++;
    // Only the empty string is skipped; " " is returned.
    if (element.is_string() && !element.get_ref<const std::string&>().empty()) return element.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace kx::offers
