// reporting/reporter.h
//
// Client error reports: the process-wide reporting switch, the reporter's
// configuration (set once by the set-up step), and the recorder that turns an
// ERROR log entry, an interface error or a fatal error into one line of the
// queue file `error-reports.jsonl` (redacted, cut, repeat-suppressed, capped).
// The uploader that sends the queue is in reporting/uploader.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/poison.h"

namespace kx {

struct ReporterConfig {
  std::filesystem::path queue_path;  // error-reports.jsonl in the data folder
  std::string app_version;           // "1.2.6"
  std::string platform;              // "linux x86_64"
};

struct Breadcrumb {
  std::string level;
  std::string target;
  std::string message;
  bool operator==(const Breadcrumb&) const = default;
};

// The switch: written on the event-loop thread, read from any thread.
bool error_reporting_enabled();
void set_error_reporting_enabled_flag(bool enabled);

// Sets the configuration once; true only for the call that set it.
bool reporter_config_set(ReporterConfig config);
// Null while unset.
const ReporterConfig* reporter_config();

// Guards every read, append, rewrite and deletion of the queue file.
PoisonMutex& report_queue_lock();

// The newest 15 log entries, redacted as report breadcrumbs.
std::vector<Breadcrumb> report_breadcrumbs();

// Queues one report unless reporting is off, the configuration is unset, the
// fingerprint repeats within 300 s or the queue holds 200 lines.
void record_client_error_report(std::string_view level, std::string_view target, std::string_view message,
                                std::optional<std::string_view> stack, std::vector<Breadcrumb> breadcrumbs);

// Connects the application log's ERROR entries to the recorder.
void install_log_error_reporting();

// Tests only: forget the configuration, the repeat map and the switch.
void reporter_reset_for_test();

}  // namespace kx
