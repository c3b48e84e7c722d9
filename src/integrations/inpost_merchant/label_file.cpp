// integrations/inpost_merchant/label_file.cpp
//
// See label_file.h.

#include "integrations/inpost_merchant/label_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

// Shared by every failure in this file, so callers see one event and the text tells which step
// failed.
constexpr std::string_view kSaveEvent = "inpost_merchant.shipments.label_save";
constexpr std::size_t kNameBytes = 255;

// Takes the error number as a value because clean-up calls made before this one may overwrite
// errno.
AppError save_error(std::string what, int error) {
  return AppError::shipment(kSaveEvent, what + ": " + std::strerror(error));
}

}  // namespace

std::string label_name_part(std::string_view part, std::size_t suffix_bytes) {
  std::string clean;
  for (char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    clean += (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  // The suffix size decides the cut: ".pdf" leaves 251 bytes for the part, "_2.pdf" only 249. The
  // comparison keeps the unsigned subtraction from wrapping.
  const std::size_t room = suffix_bytes < kNameBytes ? kNameBytes - suffix_bytes : 0;
  return std::string(utf8_prefix(clean, room));
}

Result<std::filesystem::path> save_label_file(const std::filesystem::path& folder, std::string_view stem,
                                              std::string_view bytes) {
  std::random_device random;
  // The temporary file sits in the target folder because a hard link cannot cross file systems.
  const std::string temporary = (folder / (".label-" + std::to_string(random()) + ".tmp")).string();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(save_error("open " + temporary, errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write() may take fewer bytes than asked, so the loop continues from the count already
    // written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // A signal interrupted the call before anything was written; the same range is tried again.
      if (errno == EINTR) continue;
      // Saved first, since close() and unlink() can change errno.
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(save_error("write", error));
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before linking, so a final name never points to a label whose bytes were not yet
  // handed to the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(save_error("flush", error));
  }
  // link() never replaces an existing name (a link there counts as taken).
  for (int n = 1; n < 1000; ++n) {
    // Tries the plain name, then "_2.pdf" up to "_999.pdf".
    const std::string suffix = n == 1 ? ".pdf" : "_" + std::to_string(n) + ".pdf";
    // The stem is cut afresh for each suffix, so a long stem gives up bytes to the counter instead
    // of losing it.
    const std::filesystem::path target = folder / (label_name_part(stem, suffix.size()) + suffix);
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      // The target is a second name for the same file, so removing the temporary name leaves the
      // label in place.
      return target;
    }
    // Only a taken name moves on to the next number; any other error would most likely repeat, so
    // it ends the save.
    if (errno != EEXIST) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return fail(save_error("link " + target.string(), error));
    }
  }
  ::unlink(temporary.c_str());
  return fail(AppError::shipment(kSaveEvent, "no free label name for " + std::string(stem)));
}

}  // namespace kx::inpost_merchant
