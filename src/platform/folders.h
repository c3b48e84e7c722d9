// platform/folders.h
//
// The per-user folders of the application, after the XDG base directory
// rules, each joined with the application identifier: data
// ($XDG_DATA_HOME, default ~/.local/share), config ($XDG_CONFIG_HOME,
// default ~/.config) and cache ($XDG_CACHE_HOME, default ~/.cache).
// KARTONIX_DATA_DIR (AppSettings::data_dir) names the data folder itself.
// Resolving only computes paths; nothing is created here.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/app_error.h"
#include "support/settings.h"

namespace kx {

// The variables the folders are computed from; tests pass their own.
struct FolderEnvironment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_cache_home;
  // $HOME, else the home folder of the user's account entry.
  std::optional<std::string> home;

  static FolderEnvironment from_process();
};

// The event of the failure to resolve the data folder; the set-up step ends
// the process with its own message for it.
inline constexpr std::string_view kDataDirUnresolvedEvent = "platform.folders.data_dir";

struct AppFolders {
  std::filesystem::path data;
  std::filesystem::path config;
  std::filesystem::path cache;
};

// Fails (event "platform.folders.data_dir" / ".config_dir" / ".cache_dir")
// when neither the XDG variable (an absolute path) nor a home folder is known.
[[nodiscard]] Result<std::filesystem::path> resolve_data_dir(const AppSettings& settings,
                                                             const FolderEnvironment& environment);
[[nodiscard]] Result<std::filesystem::path> resolve_config_dir(const FolderEnvironment& environment);
[[nodiscard]] Result<std::filesystem::path> resolve_cache_dir(const FolderEnvironment& environment);
[[nodiscard]] Result<AppFolders> resolve_app_folders(const AppSettings& settings,
                                                     const FolderEnvironment& environment);

}  // namespace kx
