#include "infrastructure/print_engine/print_settings.h"

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "db/sqlite_error.h"
#include "db/statement.h"
#include "infrastructure/print_engine/print_replies.h"
#include "support/unicode.h"

namespace kx {
namespace {

constexpr std::string_view kSettingsKey = "print_settings";
constexpr std::string_view kLegacyPrinterKey = "printer";
constexpr std::string_view kReadSql = "SELECT value FROM app_settings WHERE key = ?1";
constexpr std::string_view kUpsertSql =
    "INSERT INTO app_settings (key, value) VALUES (?1, ?2)\n         ON CONFLICT(key) DO UPDATE SET value = excluded.value";

using Json = nlohmann::json;
using Read = std::expected<void, std::string>;

// What a value is, in the reader's words.
std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(expected);
}

std::expected<std::optional<std::string>, std::string> read_printer(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::uint16_t, std::string> read_copies(const Json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > 65535) return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected u16");
    return static_cast<std::uint16_t>(number);
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < 0 || number > 65535)
      return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected u16");
    return static_cast<std::uint16_t>(number);
  }
  return std::unexpected(invalid_type(value, "u16"));
}

std::expected<PrintTarget, std::string> read_target(const Json& value) {
  PrintTarget target;
  if (value.is_object()) {
    if (auto member = value.find("printer"); member != value.end()) {
      auto printer = read_printer(*member);
      if (!printer) return std::unexpected(printer.error());
      target.printer = *printer;
    }
    if (auto member = value.find("copies"); member != value.end()) {
      auto copies = read_copies(*member);
      if (!copies) return std::unexpected(copies.error());
      target.copies = *copies;
    }
    return target;
  }
  if (value.is_array()) {
    if (value.size() > 2) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    if (value.size() > 0) {
      auto printer = read_printer(value[0]);
      if (!printer) return std::unexpected(printer.error());
      target.printer = *printer;
    }
    if (value.size() > 1) {
      auto copies = read_copies(value[1]);
      if (!copies) return std::unexpected(copies.error());
      target.copies = *copies;
    }
    return target;
  }
  return std::unexpected(invalid_type(value, "struct PrintTarget"));
}

// Records the first repeated member among the record's own names, at the
// two levels where they matter (the settings and their targets).
class DuplicateWatch {
 public:
  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen_.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!seen_.empty()) seen_.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (seen_.empty() || !parsed.is_string()) break;
        const auto& name = parsed.get_ref<const std::string&>();
        bool known = name == "label" || name == "invoice" || name == "printer" || name == "copies";
        if (!seen_.back().insert(name).second && known && seen_.size() <= 2 && !duplicate_) duplicate_ = name;
        break;
      }
      default: break;
    }
    return true;
  }
  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  std::vector<std::set<std::string>> seen_;
  std::optional<std::string> duplicate_;
};

}  // namespace

PrintProfile print_profile_from_kind(const std::optional<std::string>& kind) {
  return kind && *kind == "invoice" ? PrintProfile::Invoice : PrintProfile::Label;
}

std::string_view print_profile_text(PrintProfile profile) {
  return profile == PrintProfile::Invoice ? "invoice" : "label";
}

PrintTarget print_target_normalize(PrintTarget target) {
  if (target.printer) {
    std::string_view trimmed = utf8_trim(*target.printer);
    if (trimmed.empty() || trimmed.size() > kMaxPrinterNameBytes) {
      target.printer.reset();
    } else {
      target.printer = std::string(trimmed);
    }
  }
  if (target.copies == 0) target.copies = 1;
  if (target.copies > kMaxProfileCopies) target.copies = kMaxProfileCopies;
  return target;
}

std::expected<PrintSettings, std::string> read_print_settings(const Json& value) {
  PrintSettings settings;
  if (value.is_object()) {
    if (auto member = value.find("label"); member != value.end()) {
      auto target = read_target(*member);
      if (!target) return std::unexpected(target.error());
      settings.label = *target;
    }
    if (auto member = value.find("invoice"); member != value.end()) {
      auto target = read_target(*member);
      if (!target) return std::unexpected(target.error());
      settings.invoice = *target;
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > 2) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    std::array<PrintTarget*, 2> targets{&settings.label, &settings.invoice};
    for (std::size_t index = 0; index < value.size(); ++index) {
      auto target = read_target(value[index]);
      if (!target) return std::unexpected(target.error());
      *targets[index] = *target;
    }
    return settings;
  }
  return std::unexpected(invalid_type(value, "struct PrintSettings"));
}

std::expected<PrintSettings, std::string> read_print_settings_text(std::string_view text) {
  DuplicateWatch watch;
  Json value = Json::parse(text, std::ref(watch), /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected("the text is not valid JSON");
  if (watch.duplicate()) return std::unexpected("duplicate field `" + *watch.duplicate() + "`");
  return read_print_settings(value);
}

Result<std::string> print_settings_to_json(const PrintSettings& settings) {
  auto text = print_reply_settings(settings);
  if (!text) return fail(app_error_new(AppErrorKey::Desktop, "desktop.printer.serialize", std::move(text).error()));
  return *text;
}

Result<Database::Locked> print_db_lock(Database& database) {
  return db_lock_connection(database, "desktop.printer.database_lock");
}

namespace {

// One settings value: absent when there is no row, or its value is NULL.
Result<std::optional<std::string>> read_setting(sqlite3* connection, std::string_view key) {
  auto statement = TRY(db_result(Statement::prepare(connection, kReadSql), "desktop.printer.read"));
  TRY_STATUS(db_result(statement.bind_all(key), "desktop.printer.read"));
  bool has_row = TRY(db_result(statement.step(), "desktop.printer.read"));
  if (!has_row) return std::optional<std::string>();
  return TRY(db_result(row_get_opt_string(statement.row(), 0), "desktop.printer.read"));
}

}  // namespace

Result<PrintSettings> print_settings_load(Database& database) {
  auto locked = TRY(print_db_lock(database));
  auto stored = TRY(read_setting(locked.connection, kSettingsKey));
  if (stored) {
    auto settings = read_print_settings_text(*stored);
    if (settings) return PrintSettings{print_target_normalize(settings->label), print_target_normalize(settings->invoice)};
  }
  auto legacy = TRY(read_setting(locked.connection, kLegacyPrinterKey));
  PrintTarget target;
  if (legacy) {
    // The old single printer is taken as it was, not limited in length.
    std::string_view name = utf8_trim(*legacy);
    if (!name.empty()) target.printer = std::string(name);
  }
  return PrintSettings{target, target};
}

Result<PrintSettings> print_settings_save(Database& database, const PrintSettings& settings) {
  PrintSettings normalized{print_target_normalize(settings.label), print_target_normalize(settings.invoice)};
  std::string text = TRY(print_settings_to_json(normalized));
  auto locked = TRY(print_db_lock(database));
  auto statement = TRY(db_result(Statement::prepare(locked.connection, kUpsertSql), "desktop.printer.save"));
  TRY_STATUS(db_result(statement.bind_all(kSettingsKey, text), "desktop.printer.save"));
  TRY(db_result(statement.execute(), "desktop.printer.save"));
  return normalized;
}

}  // namespace kx
