// infrastructure/print_engine/print_settings.h
//
// The two print profiles (shipping labels, invoices), each a printer and a
// number of copies, stored together as one compact JSON record under the
// installation-wide settings key "print_settings" (not scoped by owner), and
// the database lock step shared by all printing code.
//
// Stored form, members in this order, no white space:
//   {"label":{"printer":P,"copies":N},"invoice":{"printer":P,"copies":N}}
// with P a JSON string or null (the default printer) and N an integer.
// A stored value that does not read is no failure: the legacy single-printer
// key "printer", then the defaults, take its place until the next save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "db/database.h"
#include "support/app_error.h"
#include "support/json/json_result.h"

namespace kx {

enum class PrintProfile : std::uint8_t { Label, Invoice };

// Invoice only for exactly "invoice" (case-sensitive); anything else, and no text, is the label profile.
PrintProfile print_profile_from_kind(const std::optional<std::string>& kind);
// "label" / "invoice" (the journal's kind column).
std::string_view print_profile_text(PrintProfile profile);

struct PrintTarget {
  std::optional<std::string> printer;  // absent: the default printer at print time
  std::uint16_t copies = 1;
  bool operator==(const PrintTarget&) const = default;
};

struct PrintSettings {
  PrintTarget label;
  PrintTarget invoice;
  const PrintTarget& target(PrintProfile profile) const { return profile == PrintProfile::Invoice ? invoice : label; }
  bool operator==(const PrintSettings&) const = default;
};

inline constexpr std::size_t kMaxPrinterNameBytes = 512;
inline constexpr std::uint16_t kMaxProfileCopies = 20;

// Printer trimmed (Unicode white space), absent when empty or over 512
// bytes; copies 0 -> 1, above 20 -> 20.
PrintTarget print_target_normalize(PrintTarget target);

// Reading a PrintSettings record: an object ("label", "invoice"; other
// members ignored; a missing one takes the default) or an array [label,
// invoice] of at most two; a target likewise from {"printer", "copies"} or
// [printer, copies], "printer" a string or null, "copies" an integer 0 to
// 65535. The failure is the reader's message.
json::JsonResult<PrintSettings> read_print_settings(const nlohmann::json& value);
// The same from JSON text (the whole text; a repeated member fails with
// "duplicate field `label`" naming it).
json::JsonResult<PrintSettings> read_print_settings_text(std::string_view text);

// The stored compact form (strings escaped as JSON requires); never fails.
std::string print_settings_to_json(const PrintSettings& settings);

// The database lock for one step of printing work ("desktop.printer.database_lock").
[[nodiscard]] Result<Database::Locked> print_db_lock(Database& database);

// Both targets normalised (see the header comment for the fallbacks).
[[nodiscard]] Result<PrintSettings> print_settings_load(Database& database);
// Normalises, stores and returns what was stored.
[[nodiscard]] Result<PrintSettings> print_settings_save(Database& database, const PrintSettings& settings);

}  // namespace kx
