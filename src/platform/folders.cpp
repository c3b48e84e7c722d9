#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kx {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

// The XDG rule: the variable counts only when it is set to an absolute path;
// otherwise the home folder joined with the fallback.
Result<std::filesystem::path> base_dir(const std::optional<std::string>& xdg, const std::optional<std::string>& home,
                                       const char* fallback, std::string_view event) {
  if (xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
  if (home && !home->empty()) return std::filesystem::path(*home) / fallback;
  return fail(AppError::desktop(event, "no XDG base directory and no home folder"));
}

}  // namespace

FolderEnvironment FolderEnvironment::from_process() {
  FolderEnvironment environment;
  environment.xdg_data_home = variable("XDG_DATA_HOME");
  environment.xdg_config_home = variable("XDG_CONFIG_HOME");
  environment.xdg_cache_home = variable("XDG_CACHE_HOME");
  environment.home = variable("HOME");
  if (!environment.home || environment.home->empty()) environment.home = account_home();
  return environment;
}

Result<std::filesystem::path> resolve_data_dir(const AppSettings& settings, const FolderEnvironment& environment) {
  if (settings.data_dir && !settings.data_dir->empty()) return *settings.data_dir;
  auto base = TRY(base_dir(environment.xdg_data_home, environment.home, ".local/share", kDataDirUnresolvedEvent));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> resolve_config_dir(const FolderEnvironment& environment) {
  auto base = TRY(base_dir(environment.xdg_config_home, environment.home, ".config", "platform.folders.config_dir"));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> resolve_cache_dir(const FolderEnvironment& environment) {
  auto base = TRY(base_dir(environment.xdg_cache_home, environment.home, ".cache", "platform.folders.cache_dir"));
  return base / kAppIdentifier;
}

Result<AppFolders> resolve_app_folders(const AppSettings& settings, const FolderEnvironment& environment) {
  AppFolders folders;
  folders.data = TRY(resolve_data_dir(settings, environment));
  folders.config = TRY(resolve_config_dir(environment));
  folders.cache = TRY(resolve_cache_dir(environment));
  return folders;
}

}  // namespace kx
