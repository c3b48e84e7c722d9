// shell/assets.cpp
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kx {

std::string asset_key_for_path(std::string_view path) {
  // Cuts at whichever mark comes first, so "/app.js?v=3#top" becomes "/app.js". This precedes the
  // start-path test, so "/?x=1" also means "/index.html".
  std::size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/" || path == "index.html") return "/index.html";
  std::string key(path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".md", "text/markdown; charset=utf-8"},
  }};
  std::size_t slash = key.rfind('/');
  std::size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(key.substr(dot));
  // Lowers ASCII letters only, without regard to the locale, so ".PNG" matches ".png".
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const auto& [suffix, type] : kTypes) {
    if (suffix == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view key) {
  // The binary search needs the table sorted by key in byte order. It yields the first key not
  // less than the wanted one, which may be a different key, hence the equality test that follows.
  auto found = std::lower_bound(table.begin(), table.end(), key,
                                [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
  if (found == table.end() || found->key != key) return std::nullopt;
  Asset asset;
  asset.bytes.resize(found->original_size);
  // Goes in as the room available and comes out as the bytes written. A stream longer than
  // original_size makes the decoder fail, and a shorter one is caught by the comparison, so a
  // partly filled asset is never returned.
  std::size_t decoded = asset.bytes.size();
  if (BrotliDecoderDecompress(found->size, reinterpret_cast<const uint8_t*>(found->data), &decoded,
                              reinterpret_cast<uint8_t*>(asset.bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != found->original_size) {
    return std::nullopt;
  }
  asset.mime_type = std::string(mime_type_for(key));
  return asset;
}

}  // namespace kx
