// platform/private_file.cpp
//
// See private_file.h.
#include "platform/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace kx {
namespace {

std::unexpected<PrivateFileFailure> failure(std::string call) {
  return std::unexpected(PrivateFileFailure{std::move(call), std::strerror(errno)});
}

// A name of the temporary file that no earlier run left behind (O_EXCL
// refuses one that exists; a few tries cover a collision). It is short
// enough that a final name at the file systems' limit still has room.
std::string temporary_name(std::string_view name, unsigned attempt) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return ".tmp-" + std::to_string(random()) + "-" + std::to_string(attempt) + "-" + std::string(name.substr(0, 64));
}

}  // namespace

std::expected<void, PrivateFileFailure> private_file_write(const std::filesystem::path& path, std::string_view bytes) {
  const std::string name = path.filename().string();
  std::filesystem::path temporary;
  int file = -1;
  for (unsigned attempt = 0; attempt < 8 && file < 0; ++attempt) {
    temporary = path.parent_path() / temporary_name(name, attempt);
    file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno != EEXIST) return failure("open");
  }
  if (file < 0) return failure("open");
  auto abandon = [&](std::unexpected<PrivateFileFailure> failed) {
    ::close(file);
    ::unlink(temporary.c_str());
    return failed;
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t step = ::write(file, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return abandon(failure("write"));
    written += static_cast<std::size_t>(step);
  }
  if (::fsync(file) != 0) return abandon(failure("fsync"));
  if (::close(file) != 0) {
    auto failed = failure("close");
    ::unlink(temporary.c_str());
    return failed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto failed = failure("rename");
    ::unlink(temporary.c_str());
    return failed;
  }
  return {};
}

}  // namespace kx
