// platform/update/package_install.cpp
#include "platform/update/package_install.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <optional>
#include <random>

namespace kx {
namespace {

// Unpacks a tar archive in memory, plain or gzip-compressed, and puts its files on disk as a
// version folder that a symbolic link then selects. read_update_package walks the 512-byte blocks
// and refuses the whole archive at the first bad entry, so install_update_package touches the disk
// only after every entry has passed. Files are written to a staging folder, which is renamed to
// its final name before the link is switched. An error on the way therefore leaves the link itself
// as it was.
constexpr std::size_t kBlock = 512;
// An unpacked package larger than this is refused rather than filling the disk or memory.
constexpr std::size_t kMaxUnpackedBytes = std::size_t{2} << 30;

AppError invalid(std::string detail) { return AppError::desktop("update.package.invalid", std::move(detail)); }
AppError write_error(std::string detail) { return AppError::desktop("update.install.write", std::move(detail)); }

Result<std::string> gunzip(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib accept the gzip format only and check its
  // trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return fail(invalid("gzip: cannot start"));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return fail(invalid("gzip: the data is broken"));
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each buffer, so a small archive that expands enormously is stopped at most 64
    // KiB past the limit.
    if (out.size() > kMaxUnpackedBytes) {
      inflateEnd(&stream);
      return fail(invalid("the package is too large"));
    }
    // No input left, yet room in the output: inflate has nothing more to give and the end mark
    // never came. With a full buffer there may still be output waiting, so the loop goes on.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return fail(invalid("gzip: the data ends early"));
    }
  }
  inflateEnd(&stream);
  return out;
}

// A tar text field ends at its first NUL, but a value that fills the field has none: a
// 100-character name uses all 100 bytes.
std::string field(std::string_view header, std::size_t offset, std::size_t length) {
  std::string_view value = header.substr(offset, length);
  if (auto nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  return std::string(value);
}

// Skips leading spaces and NULs and stops at the first one after a digit: "0000644" and a NUL give
// 420. A blank field counts as 0, any other character gives nullopt. The widest field read here
// has 12 digits, or 36 bits, so the value cannot overflow.
std::optional<std::uint64_t> octal(std::string_view header, std::size_t offset, std::size_t length) {
  std::uint64_t value = 0;
  bool any = false;
  for (char c : header.substr(offset, length)) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return any ? std::optional(value) : std::optional<std::uint64_t>(0);
}

bool checksum_ok(std::string_view header) {
  auto stored = octal(header, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum's own 8 bytes count as spaces (8 * 32 = 256), as they did when the sum was
    // made. The bytes are added unsigned, or names outside ASCII would change the result.
    sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(header[i]);
  }
  return sum == *stored;
}

// "a/./b/" -> "a/b"; none for absolute names, ".." parts or an empty name.
std::optional<std::string> clean_name(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string cleaned;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // ".." is refused, not resolved, so "a/../b" fails although it would stay inside. The NUL test
    // matters for pax names, which do not pass through field().
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!cleaned.empty()) cleaned += '/';
    cleaned += part;
  }
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// The "path" record of a pax extended header, when there is one.
std::optional<std::string> pax_path(std::string_view records) {
  // Each record is "<length> <key>=<value>" and a newline, where the length counts the whole
  // record with its own digits. In "12 path=a/b" plus newline the space is at 2, so 12 - 2 - 2 = 8
  // characters, "path=a/b", are taken.
  while (!records.empty()) {
    std::size_t space = records.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // Keeps the subtraction below from wrapping and makes sure that every round consumes
    // something.
    if (length <= space + 1 || length > records.size()) return std::nullopt;
    std::string_view record = records.substr(space + 1, length - space - 2);  // without the final "\n"
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return std::nullopt;
}

Status write_file(const std::filesystem::path& path, const std::string& data, bool executable) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(write_error("cannot create " + path.string()));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Flushed before the test, so that a write error still held in the buffer, such as a full
    // disk, is noticed.
    out.flush();
    if (!out) return fail(write_error("cannot write " + path.string()));
  }
  // Set explicitly, since the mode given at creation depends on the process's umask.
  if (::chmod(path.c_str(), executable ? 0755 : 0644) != 0)
    return fail(write_error("cannot set the mode of " + path.string()));
  return {};
}

std::string random_suffix() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(::getpid());
}

}  // namespace

bool update_version_text_valid(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  std::size_t i = 0;
  // True at the start and after each dot, so "1.2.3" passes while "", ".1", "1..2" and "1." fail.
  // A valid version therefore begins with a digit and can never be "..", which matters because it
  // becomes a folder name.
  bool digit_expected = true;
  for (; i < version.size() && version[i] != '-' && version[i] != '+'; ++i) {
    const char c = version[i];
    if (c >= '0' && c <= '9') {
      digit_expected = false;
    } else if (c == '.' && !digit_expected) {
      digit_expected = true;
    } else {
      return false;
    }
  }
  if (digit_expected) return false;  // empty part or a trailing dot
  if (i == version.size()) return true;
  // A "-" or "+" with nothing after it, as in "1.2-".
  if (i + 1 == version.size()) return false;
  for (++i; i < version.size(); ++i) {
    const char c = version[i];
    // "+" is missing here, so only the first mark may be one: "1.0+a" passes, "1.0-a+b" does not.
    const bool allowed =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Result<std::vector<PackageEntry>> read_update_package(std::span<const std::uint8_t> archive) {
  std::string unpacked;
  std::string_view tar;
  if (archive.size() >= 2 && archive[0] == 0x1f && archive[1] == 0x8b) {
    unpacked = TRY(gunzip(archive));
    // A view into `unpacked`, which is declared outside the block so that it lives as long as
    // `tar`.
    tar = unpacked;
  } else {
    tar = std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size());
  }

  std::vector<PackageEntry> entries;
  // A name from an "x" or "L" entry, kept for the file or folder entry that follows it.
  std::optional<std::string> long_name;
  std::size_t offset = 0;
  bool ended = false;
  while (offset + kBlock <= tar.size()) {
    std::string_view header = tar.substr(offset, kBlock);
    offset += kBlock;
    // Tested before the checksum, which a block of zeros would fail: it stores 0 but sums to 256.
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      ended = true;  // the end blocks
      break;
    }
    if (!checksum_ok(header)) return fail(invalid("a tar header's checksum is wrong"));
    auto size = octal(header, 124, 12);
    // `offset` is at most tar.size() here, so the subtraction cannot wrap, and no sum with an
    // untrusted size is needed.
    if (!size || *size > tar.size() - offset) return fail(invalid("a tar entry runs past the end"));
    std::string_view data = tar.substr(offset, static_cast<std::size_t>(*size));
    // The data is padded to whole blocks: 513 bytes take (513 + 511) / 512 * 512 = 1024, and 0
    // bytes take none.
    offset += static_cast<std::size_t>((*size + kBlock - 1) / kBlock * kBlock);
    const char type = header[156];
    if (type == 'x') {
      long_name = pax_path(data);
      continue;
    }
    if (type == 'L') {
      long_name = field(data, 0, data.size());
      continue;
    }
    if (type == 'g') continue;  // global pax records carry nothing we use

    std::string name = field(header, 0, 100);
    if (header.substr(257, 5) == "ustar") {
      std::string prefix = field(header, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // The exchange empties long_name, so it names one entry only.
    if (long_name) name = *std::exchange(long_name, std::nullopt);
    auto cleaned = clean_name(name);
    if (!cleaned) return fail(invalid("unsafe entry name in the package: " + name));

    PackageEntry entry;
    entry.name = *cleaned;
    if (type == '5') {
      entry.directory = true;
    } else if (type == '0' || type == '\0' || type == '7') {
      auto mode = octal(header, 100, 8);
      // Only the owner's execute bit counts; write_file later turns it into 0755 or 0644, and the
      // other mode bits of the archive are dropped.
      entry.executable = mode && (*mode & 0100) != 0;
      entry.data = std::string(data);
    } else {
      return fail(invalid("the package holds an entry that is not a file or folder: " + name));
    }
    entries.push_back(std::move(entry));
  }
  // An archive cut off exactly between two entries would otherwise look complete.
  if (!ended) return fail(invalid("the tar archive ends early"));
  return entries;
}

Result<InstalledUpdate> install_update_package(const std::filesystem::path& root, std::string_view version,
                                               std::span<const std::uint8_t> verified_archive) {
  namespace fs = std::filesystem;
  if (!update_version_text_valid(version)) return fail(invalid("the version is not usable: " + std::string(version)));
  auto entries = TRY(read_update_package(verified_archive));
  bool has_program = false;
  for (const PackageEntry& entry : entries) {
    // The names are already cleaned, so "./kartonix" counts, but "bin/kartonix" does not.
    if (entry.name == kUpdateProgramName && !entry.directory && entry.executable) has_program = true;
  }
  if (!has_program) return fail(invalid("the package holds no executable \"kartonix\""));

  std::error_code error;
  const fs::path versions = root / "versions";
  fs::create_directories(versions, error);
  if (error) return fail(write_error("cannot create " + versions.string() + ": " + error.message()));

  // Unpacked into a staging folder first: a half-written version is never
  // named by its final name.
  const fs::path staging = versions / (".staging-" + std::string(version) + "-" + random_suffix());
  auto discard = [&] { fs::remove_all(staging, error); };
  fs::create_directory(staging, error);
  if (error) return fail(write_error("cannot create " + staging.string() + ": " + error.message()));
  for (const PackageEntry& entry : entries) {
    const fs::path target = staging / entry.name;
    // An archive may list a file before its folder or leave the folder out, so the parents are
    // made for each file.
    fs::create_directories(entry.directory ? target : target.parent_path(), error);
    if (error) {
      discard();
      return fail(write_error("cannot create " + target.string()));
    }
    if (entry.directory) continue;
    if (auto written = write_file(target, entry.data, entry.executable); !written) {
      discard();
      return fail(written.error());
    }
  }

  const fs::path folder = versions / std::string(version);
  // symlink_status looks at the name itself, so a dangling link is also found and moved aside.
  if (fs::exists(fs::symlink_status(folder))) {
    // The same version again (an earlier attempt): the old copy moves aside.
    const fs::path aside = versions / (".replaced-" + std::string(version) + "-" + random_suffix());
    fs::rename(folder, aside, error);
    if (error) {
      discard();
      return fail(write_error("cannot move " + folder.string() + " aside: " + error.message()));
    }
    fs::remove_all(aside, error);
  }
  fs::rename(staging, folder, error);
  if (error) {
    discard();
    return fail(write_error("cannot rename " + staging.string() + ": " + error.message()));
  }

  // The launcher: a new link renamed over the old one in one step.
  const fs::path link = root / "current";
  const fs::path fresh = root / (".current-" + random_suffix());
  // The target is relative to the link's own folder, so the link still works when the whole root
  // is moved.
  fs::create_symlink(fs::path("versions") / std::string(version), fresh, error);
  if (error) return fail(write_error("cannot create " + fresh.string() + ": " + error.message()));
  // rename replaces an existing link, while create_symlink fails when the name is taken; hence the
  // detour through a fresh name.
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    fs::remove(fresh, error);
    return fail(write_error("cannot switch " + link.string()));
  }
  // `program` goes through the link, so after a later update the same path starts the newer
  // version.
  return InstalledUpdate{folder, link / std::string(kUpdateProgramName)};
}

}  // namespace kx
