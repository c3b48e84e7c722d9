/*
 * Loads, cleans and saves the printer and copies of the two print profiles, kept as one JSON text
 * in the settings table. Loading falls back to an older single-printer setting when that text is
 * absent or unreadable. Targets pass through print_target_normalize on the way in and out of the
 * JSON form, so hand-edited or outdated values are brought into range. The plain readers only
 * parse and leave the cleaning to load and save.
 */
#include "infrastructure/print_engine/print_settings.h"

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/sqlite_error.h"
#include "domain/print_replies/print_readers.h"
#include "infrastructure/print_engine/print_replies.h"
#include "support/json/json.h"
#include "support/unicode.h"

namespace kx {
namespace {

constexpr std::string_view kSettingsKey = "print_settings";
constexpr std::string_view kLegacyPrinterKey = "printer";

// The shared records, field for field the same as this subsystem's own.
PrintTarget from_record(const print_replies::PrintTarget& target) { return {target.printer, target.copies}; }
PrintSettings from_record(const print_replies::PrintSettings& settings) {
  return {from_record(settings.label), from_record(settings.invoice)};
}

}  // namespace

// Never fails: an absent or unknown kind counts as a label.
PrintProfile print_profile_from_kind(const std::optional<std::string>& kind) {
  return kind && *kind == "invoice" ? PrintProfile::Invoice : PrintProfile::Label;
}

std::string_view print_profile_text(PrintProfile profile) {
  return profile == PrintProfile::Invoice ? "invoice" : "label";
}

// The name is trimmed before it is measured, so outer blanks do not count toward the limit. "
// Desk  " becomes "Desk", and a name of blanks only becomes absent.
PrintTarget print_target_normalize(PrintTarget target) {
  if (target.printer) {
    std::string_view trimmed = utf8_trim(*target.printer);
    // The limit is in bytes, not characters. A name above it is dropped whole, since a shortened
    // one would name a different printer or none.
    if (trimmed.empty() || trimmed.size() > kMaxPrinterNameBytes) {
      target.printer.reset();
    } else {
      // `trimmed` points into target.printer, so a separate string is built first and then
      // assigned.
      target.printer = std::string(trimmed);
    }
  }
  // Zero copies become 1 and anything above kMaxProfileCopies becomes that maximum.
  if (target.copies == 0) target.copies = 1;
  if (target.copies > kMaxProfileCopies) target.copies = kMaxProfileCopies;
  return target;
}

json::JsonResult<PrintSettings> read_print_settings(const nlohmann::json& value) {
  auto settings = json::from_argument<print_replies::PrintSettings>(value);
  if (!settings) return std::unexpected(std::move(settings).error());
  return from_record(*settings);
}

json::JsonResult<PrintSettings> read_print_settings_text(std::string_view text) {
  auto settings = print_replies::read_print_settings_text(text);
  if (!settings) return std::unexpected(std::move(settings).error());
  return from_record(*settings);
}

std::string print_settings_to_json(const PrintSettings& settings) { return print_reply_settings(settings); }

// The journal takes its lock here too, so a lock failure carries the same code in both places.
Result<Database::Locked> print_db_lock(Database& database) {
  return db_lock_connection(database, "desktop.printer.database_lock");
}

namespace {

// One settings value: absent when there is no row, or its value is NULL.
Result<std::optional<std::string>> read_setting(sqlite3* connection, std::string_view key) {
  return db_result(app_settings_read(connection, key), "desktop.printer.read");
}

}  // namespace

Result<PrintSettings> print_settings_load(Database& database) {
  auto locked = TRY(print_db_lock(database));
  auto stored = TRY(read_setting(locked.connection, kSettingsKey));
  // Text that does not parse is no error here: control falls through to the old setting below. A
  // failed database read, by contrast, has already returned.
  if (stored) {
    auto settings = read_print_settings_text(*stored);
    if (settings)
      return PrintSettings{print_target_normalize(settings->label), print_target_normalize(settings->invoice)};
  }
  auto legacy = TRY(read_setting(locked.connection, kLegacyPrinterKey));
  PrintTarget target;
  if (legacy) {
    // The old single printer is taken as it was, not limited in length.
    std::string_view name = utf8_trim(*legacy);
    if (!name.empty()) target.printer = std::string(name);
  }
  // Both profiles start from the same printer; with no old name either, the printer stays absent.
  return PrintSettings{target, target};
}

// Returns the normalised settings, so the caller sees what was stored and not what it sent.
Result<PrintSettings> print_settings_save(Database& database, const PrintSettings& settings) {
  PrintSettings normalized{print_target_normalize(settings.label), print_target_normalize(settings.invoice)};
  // The text is built before the lock is taken, so the lock covers only the write.
  std::string text = print_settings_to_json(normalized);
  auto locked = TRY(print_db_lock(database));
  TRY_STATUS(db_result(app_settings_upsert(locked.connection, kSettingsKey, text), "desktop.printer.save"));
  return normalized;
}

}  // namespace kx
