// platform/update/package_install.h
//
// The user-level installation of a verified update package on Linux. The
// package is a tar archive (optionally gzip-compressed) holding the program
// "kartonix" at its top and whatever files it needs beside it. Under the
// install root (the data folder's "app"):
//   versions/<version>/   the unpacked archive, written first into a hidden
//                         staging folder and renamed into place when whole
//   current               a symbolic link to versions/<version>: the
//                         launcher, switched by one rename(2), so a start at
//                         any moment finds either the old or the new version
// Only regular files and folders are unpacked; links, devices and names
// that are absolute or climb out ("..") refuse the whole package. Nothing is
// run here. Callers hand in bytes whose signature has been checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx {

inline constexpr std::string_view kUpdateProgramName = "kartonix";

struct InstalledUpdate {
  std::filesystem::path folder;   // root/versions/<version>
  std::filesystem::path program;  // root/current/kartonix
};

// A version text usable as a folder name: dotted numbers with an optional
// "-" or "+" suffix of letters, digits, dots and hyphens.
bool update_version_text_valid(std::string_view version);

// The files of an archive, in archive order.
struct PackageEntry {
  std::string name;  // relative, "/"-separated, without "." or ".." parts
  bool directory = false;
  bool executable = false;
  std::string data;
};
// Fails with event "update.package.invalid".
[[nodiscard]] Result<std::vector<PackageEntry>> read_update_package(std::span<const std::uint8_t> archive);

// Unpacks into root/versions/<version> and switches root/current to it.
// Fails with "update.package.invalid" (unreadable archive, no program) or
// "update.install.write" (the file system refused); the launcher then still
// names the previous version.
[[nodiscard]] Result<InstalledUpdate> install_update_package(const std::filesystem::path& root,
                                                             std::string_view version,
                                                             std::span<const std::uint8_t> verified_archive);

}  // namespace kx
