// infrastructure/print_engine/print_spool.h
//
// The print spool folder: "print-spool" in the application's cache folder.
// Every printed document is first copied there as "{uuid}-{name}" (32
// lower-case hex digits of a random version-4 UUID, then the spool name of
// the document), so a reprint works even when the source moved or never
// existed as a file. The folder keeps the newest 60 files by last-write
// time; each write prunes the rest (journal rows pointing at them then stop
// being reprintable). Nothing else deletes spool files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx {

struct PrintServices;

inline constexpr std::size_t kSpoolKeep = 60;

// Every character other than an ASCII letter, digit, "-", "." or "_" becomes
// "-" (one per character); "-" is stripped from both ends; empty becomes
// "dokument"; ".pdf" is appended unless the name already ends with it in
// any case ("Faktura FV 12/2024" -> "Faktura-FV-12-2024.pdf").
std::string print_spool_file_name(std::string_view name);

// The spool folder inside the cache folder.
std::filesystem::path print_spool_folder(const std::filesystem::path& cache_dir);

// Writes the bytes as a new spool file, prunes the folder, returns the path.
[[nodiscard]] Result<std::filesystem::path> print_spool_write(PrintServices& services,
                                                              std::span<const std::uint8_t> bytes,
                                                              std::string_view document_name);

struct SpoolEntry {
  std::filesystem::path path;
  std::filesystem::file_time_type written;
};

// The entries to delete so that the newest `keep` remain (ties broken by
// name, so the outcome does not depend on the listing order).
std::vector<std::filesystem::path> spool_prune_victims(std::vector<SpoolEntry> entries, std::size_t keep = kSpoolKeep);

// Lists the folder (regular entries only: no folders, no links) and deletes
// the victims; listing and deletion failures are ignored.
void print_spool_prune(const std::filesystem::path& folder, std::size_t keep = kSpoolKeep);

}  // namespace kx
