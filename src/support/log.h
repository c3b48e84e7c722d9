// support/log.h
//
// The application log: every entry is one stderr line "[time] [LEVEL] target:
// message" and an entry of the in-memory list of the newest 1000, which the
// developer-log commands read. An ERROR entry whose target does not begin with
// "reporting" is handed to the error-report sink (installed by reporting/).
//
// The logger itself bounds what it keeps, so that no caller can bypass it:
// the message is scrubbed of secrets (support/redact_secrets.h), its control
// bytes are escaped (a value cannot forge a line) and it is cut to
// kTextBound bytes with "…(N bytes)" (support/bounded_text.h); level and
// target are escaped and cut to kLogNameBound. The list thus holds at most
// kDevLogCapacity * (kTextBound + 2 * kLogNameBound + a few dozen) bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct LogEntry {
  std::string timestamp;
  std::string level;
  std::string target;
  std::string message;
  bool operator==(const LogEntry&) const = default;
};

inline constexpr size_t kDevLogCapacity = 1000;
inline constexpr size_t kLogNameBound = 256;
// Redaction and escaping never look past this many bytes of a message: the
// rest could not be kept anyway.
inline constexpr size_t kLogScanBound = 32 * 1024;

// A free text as the log writes it: secrets redacted, control bytes escaped,
// at most kTextBound bytes plus the "…(N bytes)" mark.
std::string log_text(std::string_view text);

void app_log(std::string_view level, std::string_view target, std::string message);
inline void app_log_str(std::string_view level, std::string_view target, std::string_view message) {
  app_log(level, target, std::string(message));
}

// Every entry, oldest first; nullopt when the list's lock is broken.
std::optional<std::vector<LogEntry>> dev_log_snapshot();
// The newest `count` entries, oldest first; empty when the lock is broken.
std::vector<LogEntry> dev_log_newest(size_t count);
// Empties the list; a broken lock leaves it as it is.
void dev_log_clear();
// For tests of the broken-lock paths.
void dev_log_mark_poisoned_for_test();

// Receives target and message of every reportable ERROR entry, after the
// entry was added and the list's lock released.
using LogErrorSink = void (*)(std::string_view target, std::string_view message);
void set_log_error_sink(LogErrorSink sink);

}  // namespace kx
