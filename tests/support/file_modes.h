// support/file_modes.h
//
// For tests of file permissions: a umask set for one scope (the process's
// own, restored when the object goes; tests of one binary run one at a
// time, so nothing else sees it) and the permission bits of a path, read
// without following a link.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace kx::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// The permission bits (with set-id and sticky bits); -1 when it cannot be read.
inline int mode_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

}  // namespace kx::testing
