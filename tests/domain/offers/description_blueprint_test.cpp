// Description blueprints walked into parts and parts turned into fragments.
#include "domain/offers/description_blueprint.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx::offers {
namespace {

using Kind = OfferDescriptionPart::Kind;

// Asks the cursor for parts until offer_description_items_next gives none. The parts keep the
// order they came in, so a comparison with the result checks order as well as content.
std::vector<OfferDescriptionPart> all_parts(const nlohmann::json& sections) {
  DescriptionSectionsCursor cursor(sections);
  std::vector<OfferDescriptionPart> parts;
  while (auto part = offer_description_items_next(cursor)) parts.push_back(std::move(*part));
  return parts;
}

// An entry that is no object, whose "items" is no array or which has no "items" is passed over
// without ending the walk. An IMAGE needs a url and does not fall back to its content. An item
// with no type or with "image" in lower case gives its content as markup.
TEST(DescriptionBlueprintTest, SectionsGiveParts) {
  nlohmann::json sections = nlohmann::json::parse(R"([
    {"items": [{"type": "TEXT", "content": " <div>Hi</div> "}, {"type": "IMAGE", "url": "  https://i/1.jpg "}]},
    "not a section",
    {"items": "not an array"},
    {"other": []},
    {"items": [{"type": "IMAGE", "content": "<b>no url</b>"}, {"type": "TEXT", "content": "<span> </span>"},
               {"content": "<b>x</b>"}, {"type": "image", "content": "<h1>lower-case type</h1>"}, 7]},
    {"items": [{"type": "IMAGE", "url": "   "}, {"type": "TEXT", "content": 5}]}
  ])");
  // The markup is already sanitised here: " <div>Hi</div> " comes back as "<p>Hi</p>", and "<span>
  // </span>" leaves nothing, so it gives no part.
  EXPECT_EQ(all_parts(sections), (std::vector<OfferDescriptionPart>{{Kind::Markup, "<p>Hi</p>"},
                                                                    {Kind::Image, "https://i/1.jpg"},
                                                                    {Kind::Markup, "<b>x</b>"},
                                                                    {Kind::Markup, "<h1>lower-case type</h1>"}}));
  // A root that is not an array, be it an object or null, gives no parts and no failure.
  EXPECT_TRUE(all_parts(nlohmann::json::object()).empty());
  EXPECT_TRUE(all_parts(nlohmann::json()).empty());
}

TEST(DescriptionBlueprintTest, PartsGiveFragments) {
  // An image address is written as escaped text inside a paragraph, not as an img tag. Markup goes
  // through the sanitiser, which drops the img tag of the last part and keeps "ok".
  const std::vector<OfferDescriptionPart> parts = {{Kind::Image, "https://i/a.jpg?x=1&y=\"2\""},
                                                   {Kind::Markup, "<h1>T</h1>"},
                                                   {Kind::Markup, " <span> </span> "},
                                                   {Kind::Markup, "<img src=x onerror=y>ok"}};
  DescriptionPartsCursor cursor{parts};
  std::vector<std::string> fragments;
  while (auto fragment = offer_description_html_parts_next(cursor)) fragments.push_back(*fragment);
  // Four parts give three fragments: the blank third one is skipped within the call. An empty
  // fragment or an early end there would lose "ok" or add an entry.
  EXPECT_EQ(fragments,
            (std::vector<std::string>{"<p>https://i/a.jpg?x=1&amp;y=&quot;2&quot;</p>", "<h1>T</h1>", "ok"}));
}

TEST(DescriptionBlueprintTest, TextReaders) {
  // The two readers differ in how they report nothing: one folds a null pointer and a number into
  // "", the other gives nullopt for blanks and for a number.
  nlohmann::json text = " a ", blanks = " \t ", number = 5;
  EXPECT_EQ(json_string_trimmed_or_empty(&text), "a");
  EXPECT_EQ(json_string_trimmed_or_empty(&number), "");
  EXPECT_EQ(json_string_trimmed_or_empty(nullptr), "");
  EXPECT_EQ(json_string_trimmed_opt(&text), "a");
  EXPECT_EQ(json_string_trimmed_opt(&blanks), std::nullopt);
  EXPECT_EQ(json_string_trimmed_opt(&number), std::nullopt);

  // The content is returned untrimmed and unsanitised, and the type must be exactly "TEXT". This
  // is stricter than the section walk above, which also takes items without that type.
  EXPECT_EQ(offer_description_text_item_content(nlohmann::json::parse(R"({"type":"TEXT","content":" <x> "})")),
            " <x> ");
  EXPECT_EQ(offer_description_text_item_content(nlohmann::json::parse(R"({"type":"text","content":"a"})")),
            std::nullopt);
  EXPECT_EQ(offer_description_text_item_content(nlohmann::json::parse(R"({"type":"TEXT","content":1})")), std::nullopt);
  EXPECT_EQ(offer_description_text_item_content(nlohmann::json::parse(R"(["TEXT"])")), std::nullopt);

  // Only the empty string and the values that are not strings are skipped. " b " keeps its blanks,
  // since nothing is trimmed before the test for emptiness.
  nlohmann::json images = nlohmann::json::parse(R"(["a", "", 3, null, " b ", ["c"]])");
  JsonItemsCursor cursor(images);
  std::vector<std::string> found;
  while (auto image = json_nonempty_string_items_next(cursor)) found.push_back(*image);
  EXPECT_EQ(found, (std::vector<std::string>{"a", " b "}));
  // An object is not walked as a list, even when its member is a usable string.
  JsonItemsCursor none(nlohmann::json::object({{"a", "b"}}));
  EXPECT_EQ(json_nonempty_string_items_next(none), std::nullopt);
}

}  // namespace
}  // namespace kx::offers
