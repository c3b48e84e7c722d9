// reporting/reporter.h
//
// Client error reports: the process-wide reporting switch, the reporter's
// configuration (set once by the set-up step), and the recorder that turns an
// ERROR log entry, an interface error or a fatal error into one line of the
// queue file `error-reports.jsonl` (redacted, cut, repeat-suppressed, capped).
// The line format is in reporting/report_queue.h; the uploader that sends the
// queue is in reporting/uploader.h.
//
// Invariants:
//   (a) the recorder never fails and never logs (a log entry could make a
//       report of its own);
//   (b) the repeat map's lock and `report_queue_lock()` are never held
//       together; the queue is re-read under its lock on every append, no
//       line count is kept in memory;
//   (c) nothing is made or queued while reporting is off or the
//       configuration is unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reporting/report_queue.h"
#include "support/poison.h"

namespace kx {

class Clock;

struct ReporterConfig {
  std::filesystem::path queue_path;  // error-reports.jsonl in the data folder
  std::string app_version;           // "1.2.6"
  std::string platform;              // "linux x86_64"
};

inline constexpr std::size_t kReportQueueCapacity = 200;  // non-blank lines
inline constexpr std::int64_t kReportRepeatWindowSeconds = 300;
inline constexpr std::uint32_t kReportMaxCount = 100000;
inline constexpr std::size_t kReportBreadcrumbCount = 15;

// The switch: written on the event-loop thread, read from any thread.
bool error_reporting_enabled();
void set_error_reporting_enabled_flag(bool enabled);

// Sets the configuration once; true only for the call that set it.
bool reporter_config_set(ReporterConfig config);
// Null while unset.
const ReporterConfig* reporter_config();

// Guards every read, append, rewrite and deletion of the queue file.
PoisonMutex& report_queue_lock();

// The clock of the repeat window (monotonic) and of "occurredAt" (UTC).
// Null restores the system clock. The clock must outlive its use.
void reporter_set_clock(Clock* clock);

// The newest 15 log entries, redacted as report breadcrumbs; empty when the
// log's lock is broken.
std::vector<Breadcrumb> report_breadcrumbs();

// Queues one report unless reporting is off, the configuration is unset, the
// fingerprint repeats within 300 s or the queue holds 200 lines.
void record_client_error_report(std::string_view level, std::string_view target, std::string_view message,
                                std::optional<std::string_view> stack, std::vector<Breadcrumb> breadcrumbs);

// Connects the application log's ERROR entries to the recorder.
void install_log_error_reporting();

// --- The text rules, exposed for their tests and for the uploader. ---

// Credentials (support/redact_secrets.h), then e-mail addresses, long mixed
// tokens and long numbers replaced (`redact_text`): what every message, stack
// and breadcrumb message of a report goes through.
std::string redact_report_text(std::string_view text);

// Splits the text into tokens (Unicode letters and numbers and "+-./:@_") and
// separators, and passes every token through `redact_token`.
std::string redact_text(std::string_view text);
// One non-empty token: "[email]", "[redacted]", "[number]" (each followed by
// the token's trailing ":" and "." characters) or the token unchanged.
std::string redact_token(std::string_view token);

// Invalid UTF-8 sequences replaced by U+FFFD, so that every text of a report
// can be written as JSON.
std::string utf8_sanitize(std::string_view text);

// First 32 hex digits of SHA-256 over target, "|" and the redacted message
// without ASCII digits (at most 400 of its other characters).
std::string report_fingerprint(std::string_view target, std::string_view redacted_message);

// Suppressed repeats counted for a fingerprint since it was last queued;
// nullopt when the fingerprint was never queued.
std::optional<std::uint32_t> report_suppressed_count(std::string_view fingerprint);

// Tests only: forget the configuration, the repeat map and the clock; the
// switch goes back on.
void reporter_reset_for_test();

}  // namespace kx
