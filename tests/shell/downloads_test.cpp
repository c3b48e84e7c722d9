// Download names: safe, in the folder, never over an existing file.
#include "shell/downloads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Checks that free_download_path() turns a suggested name into a path directly inside the folder
// that nothing there occupies, using a real temporary folder filled beforehand.
TEST(Downloads, FreeNamesInTheFolder) {
  kx::testing::TempFolder temp("kx-downloads");
  const fs::path& folder = temp.path();
  std::ofstream(folder / "etykieta.pdf") << "x";
  std::ofstream(folder / "etykieta (1).pdf") << "x";
  fs::create_symlink("/nonexistent", folder / "link.pdf");  // a dangling link counts as taken
  // etykieta.pdf and its (1) both exist, so the number goes on to (2). Of a path with either kind
  // of slash the last part is kept.
  const std::pair<std::string, fs::path> cases[] = {
      {"faktura.pdf", folder / "faktura.pdf"},
      {"etykieta.pdf", folder / "etykieta (2).pdf"},
      {"link.pdf", folder / "link (1).pdf"},
      {"../../etc/passwd", folder / "passwd"},
      {"C:\\Users\\x\\raport.csv", folder / "raport.csv"},
      {"", folder / "download"},
      {"..", folder / "download"},
      {"a\nb.txt", folder / "a_b.txt"},
  };
  for (const auto& [suggested, expected] : cases)
    EXPECT_EQ(free_download_path(folder, suggested), expected) << suggested;
}

}  // namespace
}  // namespace kx
