// domain/maintenance/maintenance_files.h
//
// The files that local maintenance measures and removes: the data folder of
// the running application, the database file and its write-ahead log, and
// the label-file folder "labels" inside the data folder (shared by every
// account signed in on the computer). Nothing here touches the database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/app_error.h"

namespace kx {

struct AppContext;

inline constexpr const char* kDatabaseFileName = "dorvantel.db";
inline constexpr const char* kDatabaseWalFileName = "dorvantel.db-wal";
inline constexpr const char* kLabelFolderName = "labels";

// The application data folder; an AppContext without one fails with kind
// Database, event "maintenance.data_dir".
[[nodiscard]] Result<std::filesystem::path> maintenance_data_dir(const AppContext& app);

// The file's size, or 0 when it is absent or cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

// Regular files directly inside a folder (no descent into subfolders;
// folders and symbolic links are not counted; unreadable entries skipped).
// A folder that cannot be listed gives zeros.
struct FolderUsage {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};
FolderUsage folder_usage(const std::filesystem::path& folder);

// True when `candidate` names a regular file (not a link) whose real folder
// is `labels` or lies below it. Both are resolved through links and "..",
// so a stored path cannot reach outside the label folder.
// `resolve_label_file` gives the resolved entry that would be removed.
bool label_file_inside(const std::filesystem::path& labels, const std::filesystem::path& candidate);
std::optional<std::filesystem::path> resolve_label_file(const std::filesystem::path& labels,
                                                        const std::filesystem::path& candidate);

// Removes each listed path that passes `label_file_inside`; the number of
// files actually removed (a file already gone, or removed earlier in the
// list, does not count). Failures are left alone.
std::uint64_t remove_label_files(const std::filesystem::path& labels, const std::vector<std::string>& paths);

}  // namespace kx
