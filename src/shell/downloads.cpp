// shell/downloads.cpp
#include "shell/downloads.h"

#include <glib.h>

namespace kx {

std::filesystem::path download_folder() {
  // GLib owns the returned string, so it is not freed here; it is null when no folder is
  // configured.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder) return folder;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& suggested) {
  std::string name = suggested;
  // Both separators count: "a/b\c.pdf" becomes "c.pdf", and "a/" becomes empty and then
  // "download".
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  for (char& c : name) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and would be replaced
    // too.
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "download";
  const std::filesystem::path base(name);
  const std::string stem = base.stem().string();
  const std::string extension = base.extension().string();
  std::filesystem::path candidate = folder / name;
  // symlink_status does not follow links, so a dangling link also counts as taken.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate)); ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return candidate;
}

}  // namespace kx
