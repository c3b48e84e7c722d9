// platform/folders.h
//
// The per-user folders of the application, after the XDG base directory
// rules, each joined with the application identifier: data
// ($XDG_DATA_HOME, default ~/.local/share), config ($XDG_CONFIG_HOME,
// default ~/.config) and cache ($XDG_CACHE_HOME, default ~/.cache).
// KARTONIX_DATA_DIR (AppSettings::data_dir) names the data folder itself.
// Resolving only computes paths. The data folder holds buyers' names and
// addresses, so what the application creates there is the user's alone:
// folders 0700 and files 0600 whatever the umask (the helpers at the end).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
[[nodiscard]] Result<AppFolders> resolve_app_folders(const AppSettings& settings, const FolderEnvironment& environment);

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `folder` and every missing parent, each one this call makes 0700
// (as the XDG rules ask of the folders they name). Folders that exist keep
// their mode. Failures are left to show up at the first use of the folder.
void create_private_folder(const std::filesystem::path& folder);

// The subfolders of the data folder that the application makes and fills:
// the label files ("labels", shipments) and the installed updates ("app",
// the updater).
inline constexpr std::string_view kOwnedDataSubfolders[] = {"labels", "app"};

// Takes group and other users' access away from the data folder, the files
// directly in it, and the subfolders it owns (kOwnedDataSubfolders) with
// what lies directly in them: each such folder becomes 0700, each regular
// file keeps only its owner's bits (0644 -> 0600; a program the updater
// installed keeps its owner's execute bit). Other subfolders, such as one
// of the user's when KARTONIX_DATA_DIR names a folder shared with other
// things, are left as they are, and so are deeper levels: a 0700 folder
// above them already closes them to others. Symbolic links inside are
// neither changed nor followed; the folder itself is used where it leads,
// since that is where the user put it. An entry that cannot be read or
// changed is logged WARN under "platform.folders" and the rest goes on;
// returns how many there were (a missing folder is none).
std::size_t make_data_folder_private(const std::filesystem::path& folder);

// Opens `path` with `flags` (O_WRONLY | O_APPEND, O_RDWR, ... ; O_CLOEXEC is
// added), creating it 0600 when it is missing; a file that exists keeps its
// mode. The descriptor, or -1 with errno set.
int open_private_file(const std::filesystem::path& path, int flags);

}  // namespace kx
