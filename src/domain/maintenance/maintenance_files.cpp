#include "domain/maintenance/maintenance_files.h"

#include <map>
#include <system_error>

#include "lib/app_context.h"

namespace kx {

namespace fs = std::filesystem;

Result<fs::path> maintenance_data_dir(const AppContext& app) {
  if (app.data_dir.empty())
    return fail(AppError::database("maintenance.data_dir", "the application data folder is not set"));
  return app.data_dir;
}

std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

FolderUsage folder_usage(const fs::path& folder) {
  FolderUsage usage;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return usage;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    std::error_code entry_error;
    fs::file_status status = entry.symlink_status(entry_error);
    if (entry_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    auto size = entry.file_size(entry_error);
    if (entry_error) continue;
    usage.bytes += static_cast<std::uint64_t>(size);
    usage.files += 1;
  }
  return usage;
}

namespace {

// True when every component of `prefix` leads `path`.
bool leads(const fs::path& prefix, const fs::path& path) {
  auto path_part = path.begin();
  for (auto prefix_part = prefix.begin(); prefix_part != prefix.end(); ++prefix_part, ++path_part) {
    if (prefix_part->empty()) continue;  // a trailing separator
    if (path_part == path.end() || *path_part != *prefix_part) return false;
  }
  return true;
}

}  // namespace

namespace {

// The resolving of one candidate against an already resolved label folder;
// `folders` keeps the resolved form of each folder met before, since the
// files of one purge share a handful of folders.
class LabelResolver {
 public:
  explicit LabelResolver(const fs::path& labels) {
    std::error_code error;
    real_labels_ = fs::canonical(labels, error);
    usable_ = !error;
  }

  std::optional<fs::path> resolve(const fs::path& candidate) {
    if (!usable_) return std::nullopt;
    fs::path name = candidate.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // The folder holding the file is resolved; the file itself must not be a
    // link, so what is removed is the entry that lies in the label folder.
    std::error_code error;
    fs::path folder = fs::absolute(candidate, error).parent_path();
    if (error) return std::nullopt;
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, resolve_folder(folder)).first;
    if (!known->second) return std::nullopt;
    fs::path entry = *known->second / name;
    fs::file_status status = fs::symlink_status(entry, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    return entry;
  }

 private:
  // The folder's real path when it lies in the label folder.
  std::optional<fs::path> resolve_folder(const fs::path& folder) const {
    std::error_code error;
    fs::path real_folder = fs::weakly_canonical(folder, error);
    if (error || !leads(real_labels_, real_folder)) return std::nullopt;
    return real_folder;
  }

  fs::path real_labels_;
  bool usable_ = false;
  std::map<fs::path, std::optional<fs::path>> folders_;
};

}  // namespace

std::optional<fs::path> resolve_label_file(const fs::path& labels, const fs::path& candidate) {
  return LabelResolver(labels).resolve(candidate);
}

bool label_file_inside(const fs::path& labels, const fs::path& candidate) {
  return resolve_label_file(labels, candidate).has_value();
}

std::uint64_t remove_label_files(const fs::path& labels, const std::vector<std::string>& paths) {
  std::uint64_t removed = 0;
  LabelResolver resolver(labels);
  for (const std::string& text : paths) {
    std::optional<fs::path> entry = resolver.resolve(fs::path(text));
    if (!entry) continue;
    std::error_code error;
    if (fs::remove(*entry, error) && !error) removed += 1;
  }
  return removed;
}

}  // namespace kx
