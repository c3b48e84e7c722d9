#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/log.h"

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

constexpr std::string_view kPrivacyTarget = "platform.folders";

// Logs the failed step, errno still holding its cause.
void log_not_private(const std::filesystem::path& path, std::string_view step) {
  app_log(
      "WARN", kPrivacyTarget,
      "cannot make private path=" + path.string() + " step=" + std::string(step) + " error=" + std::strerror(errno));
}

void warn_not_private(const std::filesystem::path& path, std::string_view step, std::size_t& failures) {
  log_not_private(path, step);
  ++failures;
}

// Only the owner's access: folders 0700, files their owner's bits alone.
mode_t owner_only_mode(mode_t mode) { return S_ISDIR(mode) ? kPrivateFolderMode : (mode & 0700); }

// Changes the mode of the open file or folder `descriptor` only where it
// differs, so a private folder is left exactly as it is.
void make_descriptor_private(int descriptor, const struct stat& status, const std::filesystem::path& path,
                             std::size_t& failures) {
  mode_t wanted = owner_only_mode(status.st_mode);
  if ((status.st_mode & 07777) != wanted && ::fchmod(descriptor, wanted) != 0)
    warn_not_private(path, "fchmod", failures);
}

std::vector<std::string> entry_names(int folder, const std::filesystem::path& path, std::size_t& failures) {
  std::vector<std::string> names;
  int listing = ::dup(folder);  // closedir closes the descriptor it was given
  DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!entries) {
    warn_not_private(path, "list", failures);
    if (listing >= 0) ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(entries);
  return names;
}

bool is_owned_data_subfolder(std::string_view name) {
  for (std::string_view owned : kOwnedDataSubfolders)
    if (owned == name) return true;
  return false;
}

// The entries of the open folder `folder`. In the data folder itself
// (`top_level`) the subfolders the application owns get the same treatment
// one level down, and other subfolders are left as they are; one level down,
// subfolders become 0700 and are not entered. Each entry is looked at
// without following a link, and only regular files and real folders are
// changed. The folder is the owner's, so only the owner could swap an entry
// for a link between the look and the change.
void make_entries_private(int folder, const std::filesystem::path& path, bool top_level, std::size_t& failures) {
  for (const std::string& name : entry_names(folder, path, failures)) {
    const std::filesystem::path entry_path = path / name;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      warn_not_private(entry_path, "stat", failures);
      continue;
    }
    if (S_ISREG(status.st_mode)) {
      mode_t wanted = owner_only_mode(status.st_mode);
      if ((status.st_mode & 07777) != wanted && ::fchmodat(folder, name.c_str(), wanted, 0) != 0)
        warn_not_private(entry_path, "chmod", failures);
    } else if (S_ISDIR(status.st_mode) && (!top_level || is_owned_data_subfolder(name))) {
      int subfolder = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (subfolder < 0) {
        warn_not_private(entry_path, "open", failures);
        continue;
      }
      make_descriptor_private(subfolder, status, entry_path, failures);
      if (top_level) make_entries_private(subfolder, entry_path, false, failures);
      ::close(subfolder);
    }
  }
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

void create_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path leaf = folder.has_filename() ? folder : folder.parent_path();
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = leaf; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(at, error))) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), kPrivateFolderMode) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else: its mode is theirs
      return;
    }
    // mkdir's mode passes through the umask; the folder's own mode does not.
    int made = ::open(at->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0 || ::fchmod(made, kPrivateFolderMode) != 0) log_not_private(*at, "fchmod");
    if (made >= 0) ::close(made);
  }
}

std::size_t make_data_folder_private(const std::filesystem::path& folder) {
  std::size_t failures = 0;
  int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    // A missing folder holds nothing to close off; the caller's next use of
    // it says why it is missing.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    warn_not_private(folder, "open", failures);
    return failures;
  }
  struct stat status {};
  if (::fstat(opened, &status) != 0)
    warn_not_private(folder, "stat", failures);
  else
    make_descriptor_private(opened, status, folder, failures);
  make_entries_private(opened, folder, true, failures);
  ::close(opened);
  return failures;
}

int open_private_file(const std::filesystem::path& path, int flags) {
  flags &= ~(O_CREAT | O_EXCL);
  // Twice at most: a file removed between the two opens is created after all.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int created = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (created >= 0) {
      // open's mode passes through the umask (0600 could become 0400, which
      // the next open for writing would find closed); fchmod's does not.
      if (::fchmod(created, kPrivateFileMode) != 0) log_not_private(path, "fchmod");
      return created;
    }
    if (errno != EEXIST) return -1;
    int existing = ::open(path.c_str(), flags | O_CLOEXEC);
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  return -1;
}

}  // namespace kx
