// platform/private_file.h
//
// Writing a file that only the seller may read (a carrier's label, a
// handover protocol) so that neither a half-written file nor a planted link
// can stand under its final name:
//   1. bytes go to a new temporary file in the same folder, opened with
//      O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, flushed to disk;
//   2. the temporary file is renamed over the final name (rename replaces a
//      link standing there instead of following it); a failure removes the
//      temporary file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

// Why the file could not be written: the system call that failed ("open",
// "write", "fsync", "close", "rename") and the system's text of its error.
struct PrivateFileFailure {
  std::string call;
  std::string reason;
};

// Writes `bytes` as `path` by the steps above.
[[nodiscard]] std::expected<void, PrivateFileFailure> private_file_write(const std::filesystem::path& path,
                                                                         std::string_view bytes);

}  // namespace kx
