/*
 * Copies a document's bytes into a folder of uniquely named files and then trims that folder.
 * print_spool_write drives the steps in a fixed order: cache folder, directory, random prefix,
 * file, pruning. Each step before the pruning ends the call on failure with an event naming that
 * step. Pruning is split in two: print_spool_prune lists and deletes on disk, while
 * spool_prune_victims chooses from plain entries and touches no file. No state is held between
 * calls; the folder's own timestamps decide what stays.
 */
#include "infrastructure/print_engine/print_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "infrastructure/print_engine/print_services.h"
#include "platform/random.h"
#include "support/unicode.h"

namespace kx {
namespace {

// Ranges are spelled out so the locale has no say. "/" is not among them, so a document name
// cannot add a path component.
bool spool_safe(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

AppError desktop_error(std::string_view event, std::string detail) {
  return AppError::desktop(event, std::move(detail));
}

// A random version-4 UUID as 32 lower-case hex digits.
Result<std::string> spool_uuid(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  auto filled = random.fill(bytes);
  if (!filled) return fail(desktop_error("desktop.print.write", filled.error().detail));
  // Sets the UUID version and variant bits: 0xff in byte 6 becomes 0x4f, and 0xff in byte 8
  // becomes 0xbf. Digit 13 is therefore "4" and digit 17 one of 8, 9, a, b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

// Create or truncate, write everything, close; on failure the system's
// reason as the text (the detail of "desktop.print.write").
StepStatus write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return step_fail(errno_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered, so each round continues from the count already
    // accepted.
    ssize_t step = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      int code = errno;
      ::close(descriptor);
      return step_fail(errno_text(code));
    }
    written += static_cast<std::size_t>(step);
  }
  // A delayed write error can surface only here, so the file counts as written only once close
  // succeeds.
  if (::close(descriptor) != 0) return step_fail(errno_text(errno));
  return {};
}

}  // namespace

// Works in three passes: replace, strip, add the ending. "żółw" becomes "---w", then "w", then
// "w.pdf"; "a/b.PDF" becomes "a-b.PDF" and keeps its own ending.
std::string print_spool_file_name(std::string_view name) {
  std::string out;
  std::size_t at = 0;
  while (at < name.size()) {
    auto code_point = utf8_decode_next(name, at);
    if (code_point && spool_safe(*code_point)) {
      out += static_cast<char>(*code_point);
    } else {
      out += '-';
    }
  }
  std::size_t first = out.find_first_not_of('-');
  // A name of dashes alone has no first position, and substr with npos would throw.
  if (first == std::string::npos) {
    out.clear();
  } else {
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
  }
  if (out.empty()) out = "dokument";
  std::string lowered = out;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!lowered.ends_with(".pdf")) out += ".pdf";
  return out;
}

std::filesystem::path print_spool_folder(const std::filesystem::path& cache_dir) { return cache_dir / "print-spool"; }

Result<std::filesystem::path> print_spool_write(PrintServices& services, std::span<const std::uint8_t> bytes,
                                                std::string_view document_name) {
  if (!services.cache_dir) return fail(desktop_error("desktop.print.cache_dir", "no application cache folder"));
  auto cache_dir = services.cache_dir();
  if (!cache_dir) return fail(desktop_error("desktop.print.cache_dir", std::move(cache_dir).error().text));
  std::filesystem::path folder = print_spool_folder(*cache_dir);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return fail(desktop_error("desktop.print.create_dir",
                              error.message() + " (os error " + std::to_string(error.value()) + ")"));

  // The random prefix keeps two documents of the same name apart; write_file would otherwise
  // truncate the earlier one.
  std::string uuid = TRY(spool_uuid(*services.random));
  std::filesystem::path file = folder / (uuid + "-" + print_spool_file_name(document_name));
  if (auto written = write_file(file, bytes); !written)
    return fail(desktop_error("desktop.print.write", std::move(written).error().text));
  // Runs after the write so that the new file counts towards the files kept.
  print_spool_prune(folder);
  return file;
}

std::vector<std::filesystem::path> spool_prune_victims(std::vector<SpoolEntry> entries, std::size_t keep) {
  if (entries.size() <= keep) return {};
  std::sort(entries.begin(), entries.end(), [](const SpoolEntry& left, const SpoolEntry& right) {
    // Newest first, so the victims are the tail from index keep. With keep 2 and times 5, 9, 7 the
    // order is 9, 7, 5 and the file from 5 goes.
    if (left.written != right.written) return left.written > right.written;
    return left.path > right.path;
  });
  std::vector<std::filesystem::path> victims;
  for (std::size_t index = keep; index < entries.size(); ++index) victims.push_back(entries[index].path);
  return victims;
}

void print_spool_prune(const std::filesystem::path& folder, std::size_t keep) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return;
  std::vector<SpoolEntry> entries;
  // The increment that takes an error code is used because a range-based for would throw on a
  // listing failure. Entries gathered up to that point are still pruned.
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    // symlink_status examines the link itself; status would follow it and report the target's
    // type.
    auto status = it->symlink_status(entry_error);
    if (entry_error || std::filesystem::is_directory(status) || std::filesystem::is_symlink(status)) continue;
    auto written = it->last_write_time(entry_error);
    if (entry_error) continue;
    entries.push_back({it->path(), written});
  }
  for (const auto& victim : spool_prune_victims(std::move(entries), keep)) {
    std::error_code ignored;
    std::filesystem::remove(victim, ignored);
  }
}

}  // namespace kx
