// The embedded asset table as built from web/: lookup by exact key, shared
// bytes, content types, and the page's shape (one module script, no inline script).
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kx {
namespace {

// Follows an asset from the requested path to the delivered bytes. asset_key_for_path() cuts off
// query and fragment, adds a missing leading slash and turns an empty path into the page.
// load_asset() then takes that key literally, and mime_type_for() picks the type from the
// extension. The later tests compare the embedded table with a fixed list in both directions, so a
// file added to the web build, or dropped from it, must be entered here as well.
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
  // The extension is compared without regard to case, and only a dot in the last path segment
  // starts one: /dir.d/file has none and gets the general binary type.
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
  // The raw string needs its own delimiter, because the pattern contains a closing bracket
  // followed by a quotation mark, which would end a plain one. Group 1 captures the script's path,
  // which is then looked up in the table.
  const std::regex script(
      R"re(<script type="module" crossorigin src="(/assets/index-[A-Za-z0-9_-]{8}\.js)"></script>)re");
  ASSERT_TRUE(std::regex_search(page->bytes, match, script));
  EXPECT_TRUE(load_asset(match[1].str()).has_value());
  size_t scripts = 0;
  // This counts opening script tags of whatever kind. A total of one, together with the match
  // above, means that the module script is the only one.
  for (size_t at = page->bytes.find("<script"); at != std::string::npos; at = page->bytes.find("<script", at + 1))
    ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_TRUE(std::regex_search(page->bytes, std::regex(R"(href="/assets/index-[A-Za-z0-9_-]{8}\.css")")));

  auto inpost = load_asset("/logos/inpost.png");
  auto merchant = load_asset("/logos/inpost_merchant.png");
  ASSERT_TRUE(inpost && merchant);
  // Both keys must deliver the same picture.
  EXPECT_EQ(inpost->bytes, merchant->bytes);
  // A PNG file starts with the byte 0x89 followed by these three letters, so the check shows that
  // the bytes come out as the real image.
  EXPECT_EQ(inpost->bytes.substr(1, 3), "PNG");
  for (const char* key : {"/icons/README.md", "/logos/README.md", "/integration-instructions/README.md",
                          "/logos/logo.svg", "/logos/logo150.png", "/logos/allegro.svg", "/logos/dpd.svg"}) {
    EXPECT_TRUE(load_asset(key).has_value()) << key;
  }
}

// The table holds the 29 files of the built interface and nothing else: the
// page, its script and style sheet, the four chunks loaded on demand (PDF
// builder, its fonts, QR-code generator, the offer editors), the product and platform marks and
// the three notes. Script and style names carry the build's 8-character hash.
TEST(Assets, TheTableHoldsEveryListedEntryWithItsType) {
  constexpr const char* kSvg = "image/svg+xml";
  constexpr const char* kPng = "image/png";
  constexpr const char* kMarkdown = "text/markdown; charset=utf-8";
  constexpr const char* kScript = "text/javascript; charset=utf-8";
  const std::pair<std::string, std::string> fixed[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/logos/logo150.png", kPng},
      {"/logos/logo.svg", kSvg},
      {"/logos/allegro.svg", kSvg},
      {"/logos/allegro.png", kPng},
      {"/logos/erli.png", kPng},
      {"/logos/inpost.png", kPng},
      {"/logos/inpost_merchant.png", kPng},
      {"/logos/amazon.svg", kSvg},
      {"/logos/dpd.svg", kSvg},
      {"/logos/dhl.svg", kSvg},
      {"/logos/ups.svg", kSvg},
      {"/logos/orlen.svg", kSvg},
      {"/logos/poczta-polska.svg", kSvg},
      {"/logos/gls.svg", kSvg},
      {"/logos/fedex.svg", kSvg},
      {"/logos/packeta.svg", kSvg},
      {"/logos/packeta_one.svg", kSvg},
      {"/logos/wedo.svg", kSvg},
      {"/logos/allegro-one.svg", kSvg},
      {"/icons/README.md", kMarkdown},
      {"/logos/README.md", kMarkdown},
      {"/integration-instructions/README.md", kMarkdown},
  };
  // The position in this list is also the index into hashed_found, so a new pattern gets its
  // counter without further changes.
  const std::pair<std::regex, std::string> hashed[] = {
      {std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)"), kScript},
      {std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)"), "text/css; charset=utf-8"},
      {std::regex(R"(/assets/pdfmake-[A-Za-z0-9_-]{8}\.js)"), kScript},
      {std::regex(R"(/assets/vfs_fonts-[A-Za-z0-9_-]{8}\.js)"), kScript},
      {std::regex(R"(/assets/qrcode-[A-Za-z0-9_-]{8}\.js)"), kScript},
      {std::regex(R"(/assets/offer_editors-[A-Za-z0-9_-]{8}\.js)"), kScript},
  };
  std::vector<std::string> unlisted;
  std::vector<int> hashed_found(std::size(hashed), 0);
  for (const EmbeddedAsset& entry : embedded_assets()) {
    const std::string key(entry.key);
    bool listed = false;
    for (const auto& [fixed_key, type] : fixed) {
      if (key == fixed_key) listed = true;
    }
    for (std::size_t i = 0; i < std::size(hashed); ++i) {
      // regex_match requires the whole key to fit, so a name with something added, such as a
      // further extension, ends up in unlisted.
      if (std::regex_match(key, hashed[i].first)) {
        listed = true;
        ++hashed_found[i];
        auto asset = load_asset(key);
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->mime_type, hashed[i].second) << key;
        // A chunk loaded with import() is a module with a default export.
        if (key.ends_with(".js") && !key.starts_with("/assets/index-")) {
          EXPECT_NE(asset->bytes.find(" as default}"), std::string::npos) << key;
        }
      }
    }
    if (!listed) unlisted.push_back(key);
  }
  // The loop above finds entries that nobody listed. This one goes the other way and finds listed
  // files that are absent, empty or of the wrong type.
  for (const auto& [key, type] : fixed) {
    auto asset = load_asset(key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->mime_type, type) << key;
    EXPECT_FALSE(asset->bytes.empty()) << key;
  }
  // Exactly one file per pattern: a leftover from an earlier build with another hash would make
  // the count 2.
  for (std::size_t i = 0; i < std::size(hashed); ++i) EXPECT_EQ(hashed_found[i], 1) << "hashed entry " << i;
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(unlisted.empty()) << "not a listed entry: " << unlisted.front();
  // 23 fixed names and 6 hashed ones make 29. The total also catches a fixed key that is in the
  // table twice, which the checks above would let pass.
  EXPECT_EQ(embedded_assets().size(), 29u);

  // The page loads the main script only; the lazy chunks are not named by it.
  auto page = load_asset("/index.html");
  ASSERT_TRUE(page);
  for (const char* chunk : {"pdfmake-", "vfs_fonts-", "qrcode-", "offer_editors-"}) {
    EXPECT_EQ(page->bytes.find(chunk), std::string::npos) << chunk;
  }
}

TEST(Assets, AMissingKeyFailsWithoutSearchingFurther) {
  // Neither another extension, another case nor a shortened name is matched. The last key lacks
  // its slash, so a caller has to send a request path through asset_key_for_path() first.
  for (const char* key :
       {"/logos/erli.svg", "/integration-instructions/erli/step-1.png", "/index.htm", "/INDEX.HTML", "index.html"}) {
    EXPECT_FALSE(load_asset(key).has_value()) << key;
  }
}

TEST(Assets, SharedValuesAndCorruptStreams) {
  static const char kBad[] = "\xff\xff\xff";
  // The length 3 leaves out the literal's terminating zero. The key exists here, so the failure
  // comes from the entry's data, and the caller gets no value, just as for the unknown key below.
  const EmbeddedAsset table[] = {{"/a.txt", kBad, 3, 10}};
  EXPECT_FALSE(load_asset(table, "/a.txt").has_value());
  EXPECT_FALSE(load_asset(table, "/b.txt").has_value());
}

}  // namespace
}  // namespace kx
