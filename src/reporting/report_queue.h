// reporting/report_queue.h
//
// The line format of the report queue `error-reports.jsonl`, shared by the
// recorder (which appends) and the uploader (which reads and rewrites):
// one QueuedReport per line as a compact JSON object, members in the order
// below, non-ASCII characters written as they are, each line ended by "\n".
//
// Reading is lenient about order and unknown members and strict about the
// rest: a missing required member, a known member given twice, a wrong type
// (counts outside unsigned 32 bits included) or text after the object makes
// the line unreadable, and readers skip it.
//
// Every function here is pure or touches only the file named; callers hold
// `report_queue_lock()` around each read and write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// One earlier log entry as a report carries it (its time is not carried).
struct Breadcrumb {
  std::string level;    // at most 32 characters
  std::string target;   // at most 120 characters
  std::string message;  // redacted, then at most 450 characters
  bool operator==(const Breadcrumb&) const = default;
};

struct QueuedReport {
  std::string fingerprint;              // "fingerprint": 32 lower-case hex digits
  std::string level;                    // "level"
  std::string target;                   // "target": at most 110 characters
  std::string message;                  // "message": redacted, at most 1800 characters
  std::optional<std::string> stack;     // "stack": omitted when absent
  std::string app_version;              // "appVersion"
  std::string platform;                 // "platform"
  std::string occurred_at;              // "occurredAt": RFC 3339 UTC
  std::uint32_t count = 1;              // "count": occurrences this line stands for
  std::vector<Breadcrumb> breadcrumbs;  // "breadcrumbs": omitted when empty
  std::uint32_t attempts = 0;           // "attempts": failed uploads so far

  bool operator==(const QueuedReport&) const = default;
};

// The queue line without its line feed; nullopt when it cannot be written
// (text that is not UTF-8).
std::optional<std::string> queued_report_to_json(const QueuedReport& report);

// One queue line (without its line feed); nullopt when unreadable.
std::optional<QueuedReport> parse_queued_report_line(std::string_view line);

// A line is blank when it holds only white space.
bool is_blank_queue_line(std::string_view line);

// The non-blank lines of a queue text in file order; lines end at "\n", and a
// "\r" before it is not part of the line.
std::vector<std::string_view> queue_lines(std::string_view text);

// How a queue file is opened for writing: appended to, or written anew.
enum class QueueFileWrite { Append, Replace };

// Opens a queue file (or its temporary neighbour) for writing, created 0600
// when missing: the reports carry what failed, and breadcrumbs may name
// buyers. nullptr when it cannot be opened; the caller closes it.
std::FILE* open_queue_file(const std::filesystem::path& path, QueueFileWrite how);

// The whole file as bytes; nullopt when it cannot be read (absent included).
std::optional<std::string> read_queue_file(const std::filesystem::path& path);

}  // namespace kx
