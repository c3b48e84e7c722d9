// shell/assets.h
//
// The embedded web assets: every file of the built front-end, Brotli-
// compressed, keyed by its path with a leading "/" ("/index.html"). The
// table is generated at build time (tools/pack_assets.cpp); nothing is read
// from disk or the network to show the interface.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx {

struct EmbeddedAsset {
  std::string_view key;
  const char* data;           // Brotli stream
  std::size_t size;           // compressed bytes
  std::size_t original_size;  // bytes after decompression
};

// The generated table, sorted by key.
std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
  std::string bytes;
  std::string mime_type;
};

// The key that a request path names: the query and fragment are dropped and
// the start path ("", "/", "index.html") means "/index.html".
std::string asset_key_for_path(std::string_view path);

// The decompressed asset under exactly that key; nullopt for a missing key
// (nothing else is searched) or a stream that does not decompress.
std::optional<Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view key);
inline std::optional<Asset> load_asset(std::string_view key) { return load_asset(embedded_assets(), key); }

// Content type from the file extension; "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view key);

}  // namespace kx
