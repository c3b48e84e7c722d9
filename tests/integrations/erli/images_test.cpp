// Finding the picture of an Erli product or order line.

#include "integrations/erli/images.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx::erli {
namespace {

// Runs a table of JSON shapes through erli_pick_image_url and compares the address found, if any,
// then checks the text trimming by itself. Lists are searched past entries without an address,
// photos may be JSON held as text, and a blank or broken member gives way to another one. In
// mainImage internalUrl wins over url, yet an object placed under a plain url member is not
// searched.
TEST(ErliPickImageUrl, Shapes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"images":[{"id":1},{"url":"https://a/2.jpg"}]})", "https://a/2.jpg"},
      {R"({"images":[],"image":"https://a/i.jpg"})", "https://a/i.jpg"},
      {R"({"photos":"[{\"url\":\"https://a/p.jpg\"}]"})", "https://a/p.jpg"},
      {R"({"photos":"{broken","location":{"images":["https://a/l.jpg"]}})", "https://a/l.jpg"},
      {R"({"product":{"images":[{"fileUrl":"https://a/f.jpg"}]}})", "https://a/f.jpg"},
      {R"({"url":"   ","imageUrl":"https://a/u.jpg"})", "https://a/u.jpg"},
      {R"({"url":{"url":"https://a/nested.jpg"}})", std::nullopt},
      {R"({"mainImage":{"internalUrl":"https://a/int.jpg","url":"https://a/ext.jpg"}})", "https://a/int.jpg"},
      {R"("  https://a/bare.jpg  ")", "https://a/bare.jpg"},
      {R"("")", std::nullopt},
      {R"(12)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([{"thumbnailUrl":"https://a/t.jpg"}])", "https://a/t.jpg"},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(erli_pick_image_url(nlohmann::json::parse(text)), url) << text;
}

// The no-break space U+00A0 is trimmed like a plain space or tab, and a text of blanks alone gives
// no value, not an empty one.
TEST(ErliPickImageUrl, TrimmedNonEmptyText) {
  EXPECT_EQ(trimmed_non_empty_text("\u00a0 x \t"), "x");
  EXPECT_FALSE(trimmed_non_empty_text(" \n").has_value());
}

}  // namespace
}  // namespace kx::erli
