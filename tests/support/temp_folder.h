// support/temp_folder.h
//
// The tests' temporary folder: a fresh folder under the system's temporary
// directory (named <prefix>-XXXXXX by mkdtemp, so parallel tests never
// share one), removed with everything in it when the object goes. A folder
// that cannot be made fails the test at once.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kx::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "kx-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      ADD_FAILURE() << "mkdtemp " << pattern << " failed";
      return;
    }
    path_ = pattern;
  }
  ~TempFolder() {
    // Best effort: a folder left behind costs disk space, not correctness.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kx::testing
