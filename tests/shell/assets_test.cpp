// The embedded asset table as built from web/: lookup by exact key, shared
// bytes, content types, and the page's shape (one module script, no inline script).
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <regex>

namespace kx {
namespace {

TEST(Assets, RequestPathsMapToKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html?x=1", "/index.html"},
      {"/logos/erli.png#frag", "/logos/erli.png"},
      {"logos/erli.png", "/logos/erli.png"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_for_path(path), key) << path;
}

TEST(Assets, ContentTypesFromTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.CSS", "text/css; charset=utf-8"},
      {"/logos/dpd.svg", "image/svg+xml"},
      {"/logos/erli.png", "image/png"},
      {"/icons/README.md", "text/markdown; charset=utf-8"},
      {"/file", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

TEST(Assets, TheBuiltInterfaceIsEmbedded) {
  auto page = load_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html; charset=utf-8");
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  // Exactly one script, a module from the assets; no inline script.
  std::smatch match;
  const std::regex script(R"re(<script type="module" crossorigin src="(/assets/index-[A-Za-z0-9_-]{8}\.js)"></script>)re");
  ASSERT_TRUE(std::regex_search(page->bytes, match, script));
  EXPECT_TRUE(load_asset(match[1].str()).has_value());
  size_t scripts = 0;
  for (size_t at = page->bytes.find("<script"); at != std::string::npos; at = page->bytes.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_TRUE(std::regex_search(page->bytes, std::regex(R"(href="/assets/index-[A-Za-z0-9_-]{8}\.css")")));

  auto inpost = load_asset("/logos/inpost.png");
  auto merchant = load_asset("/logos/inpost_merchant.png");
  ASSERT_TRUE(inpost && merchant);
  EXPECT_EQ(inpost->bytes, merchant->bytes);
  EXPECT_EQ(inpost->bytes.substr(1, 3), "PNG");
  for (const char* key : {"/icons/README.md", "/logos/README.md", "/integration-instructions/README.md",
                          "/logos/logo.svg", "/logos/logo150.png", "/logos/allegro.svg", "/logos/dpd.svg"}) {
    EXPECT_TRUE(load_asset(key).has_value()) << key;
  }
}

TEST(Assets, AMissingKeyFailsWithoutSearchingFurther) {
  for (const char* key : {"/logos/erli.svg", "/integration-instructions/erli/step-1.png", "/index.htm", "/INDEX.HTML",
                          "index.html"}) {
    EXPECT_FALSE(load_asset(key).has_value()) << key;
  }
}

TEST(Assets, SharedValuesAndCorruptStreams) {
  static const char kBad[] = "\xff\xff\xff";
  const EmbeddedAsset table[] = {{"/a.txt", kBad, 3, 10}};
  EXPECT_FALSE(load_asset(table, "/a.txt").has_value());
  EXPECT_FALSE(load_asset(table, "/b.txt").has_value());
}

}  // namespace
}  // namespace kx
