// The core's diagnostics commands. All six are quick: they run on the
// calling (event-loop) thread and touch only the log list, the reporter and
// one settings row.
#include "lib/core_commands.h"

#include <filesystem>
#include <system_error>

#include "db/database.h"
#include "db/settings.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "reporting/reporter.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx {
namespace {

constexpr const char* kNull = "null";

// "WARN" and "PANIC" stay; every other level text (compared exactly) is "ERROR".
std::string_view report_level(std::string_view level) {
  if (level == "WARN" || level == "PANIC") return level;
  return "ERROR";
}

CommandReply report_client_error(AppContext&, const CommandArgs& args) {
  std::string level = ARG(args.text("level"));
  std::string target = ARG(args.text("target"));
  std::string message = ARG(args.text("message"));
  std::optional<std::string> stack = ARG(args.optional_text("stack"));
  std::optional<std::string_view> stack_view;
  if (stack) stack_view = *stack;
  record_client_error_report(report_level(level), target, message, stack_view, report_breadcrumbs());
  return CommandReply::success(kNull);
}

CommandReply get_dev_logs(AppContext&, const CommandArgs&) {
  // Copied under the list's lock, written after it is released: the
  // developer panel polls this while it is open.
  std::vector<LogEntry> entries = dev_log_snapshot().value_or(std::vector<LogEntry>{});
  // Log messages may carry bytes from outside that are not valid UTF-8; the
  // reply writer puts U+FFFD in their place.
  json::ReplyWriter out(64 + entries.size() * 160);
  out.begin_array();
  for (const auto& entry : entries) {
    out.begin_object();
    json::json_map_entry_str(out, "timestamp", entry.timestamp);
    json::json_map_entry_str(out, "level", entry.level);
    json::json_map_entry_str(out, "target", entry.target);
    json::json_map_entry_str(out, "message", entry.message);
    out.end_object();
  }
  out.end_array();
  return CommandReply::success(out.take());
}

CommandReply clear_dev_logs(AppContext&, const CommandArgs&) {
  dev_log_clear();
  return CommandReply::success(kNull);
}

CommandReply get_error_reporting_enabled(AppContext&, const CommandArgs&) {
  return CommandReply::success(error_reporting_enabled() ? "true" : "false");
}

CommandReply set_error_reporting_enabled(AppContext& context, const CommandArgs& args) {
  // "db" is the shared Database, never read from the payload.
  bool enabled = ARG(args.boolean("enabled"));
  // The set-up step registers the Database before any command runs.
  if (!context.database) return CommandReply::failure("err_db_lock");
  {
    auto locked = context.database->lock();
    if (locked.poisoned()) return CommandReply::failure("err_db_lock");
    auto written = app_settings_upsert(locked.connection, "error_reporting_enabled", enabled ? "1" : "0");
    if (!written) return CommandReply::failure(written.error().display());
  }
  set_error_reporting_enabled_flag(enabled);
  if (!enabled) {
    if (const ReporterConfig* config = reporter_config()) {
      PoisonGuard guard = report_queue_lock().lock();
      if (!guard.poisoned()) {
        std::error_code ignored;
        std::filesystem::remove(config->queue_path, ignored);
      }
    }
  }
  return CommandReply::success(kNull);
}

CommandReply trigger_test_error(AppContext&, const CommandArgs&) { return CommandReply::success(kNull); }

}  // namespace

void register_core_commands(Router& router) {
  router.quick("report_client_error", report_client_error);
  router.quick("set_error_reporting_enabled", set_error_reporting_enabled);
  router.quick("clear_dev_logs", clear_dev_logs);
  router.quick("get_dev_logs", get_dev_logs);
  router.quick("get_error_reporting_enabled", get_error_reporting_enabled);
  router.quick("trigger_test_error", trigger_test_error);
}

}  // namespace kx
