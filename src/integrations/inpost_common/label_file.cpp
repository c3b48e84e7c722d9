// integrations/inpost_common/label_file.cpp
//
// See label_file.h.

#include "integrations/inpost_common/label_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "support/utf8.h"

namespace kx::inpost {
namespace {

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// A name of the temporary file that no earlier run left behind (O_EXCL
// refuses one that exists; a few tries cover a collision).
std::string temporary_name(std::string_view name, unsigned attempt) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return ".tmp-" + std::to_string(random()) + "-" + std::to_string(attempt) + "-" + std::string(name.substr(0, 64));
}

}  // namespace

std::string label_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool separator = c == '/' || c == '\\' || c == ':';
    out += (separator || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  return out;
}

std::string label_file_name(std::string_view prefix, std::string_view part, std::string_view suffix) {
  std::string cleaned = label_name_part(part);
  std::size_t room =
      kLabelNameLimit > prefix.size() + suffix.size() ? kLabelNameLimit - prefix.size() - suffix.size() : 0;
  std::string name(prefix);
  name += utf8_prefix(cleaned, room);
  name += suffix;
  return name;
}

StepResult<std::filesystem::path> label_file_write(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes) {
  const std::filesystem::path target = folder / std::string(name);
  std::filesystem::path temporary;
  int file = -1;
  for (unsigned attempt = 0; attempt < 8 && file < 0; ++attempt) {
    temporary = folder / temporary_name(name, attempt);
    file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno != EEXIST) return step_fail(errno_text("open"));
  }
  if (file < 0) return step_fail(errno_text("open"));
  auto abandon = [&](std::string text) {
    ::close(file);
    ::unlink(temporary.c_str());
    return step_fail(std::move(text));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t step = ::write(file, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return abandon(errno_text("write"));
    written += static_cast<std::size_t>(step);
  }
  if (::fsync(file) != 0) return abandon(errno_text("fsync"));
  if (::close(file) != 0) {
    std::string text = errno_text("close");
    ::unlink(temporary.c_str());
    return step_fail(std::move(text));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    std::string text = errno_text("rename");
    ::unlink(temporary.c_str());
    return step_fail(std::move(text));
  }
  return target;
}

}  // namespace kx::inpost
