// reporting/uploader.h
//
// The report uploader: the application's one long-running background task.
// It sends queued client error reports to the account server a few at a time
// and rewrites the queue with the outcome.
//
// States: waiting first (20 s) -> in a pass (read, send, rewrite) -> waiting
// between passes (60 s) -> in a pass -> ... until the process ends.
//
// A pass:
//   (a) does nothing while reporting is off or the reporter is unconfigured;
//   (b) reads the queue under `report_queue_lock()`, and sends with the lock
//       released;
//   (c) sends at most 5 reports in file order; "err_rate_try_later",
//       "err_server_unavailable" and "err_server_no_session" end the sending
//       without counting an attempt; any other failure counts one, and the
//       30th removes the report with a WARN entry;
//   (d) rewrites the queue under the lock, re-reading it so reports appended
//       meanwhile survive. Lines are matched by what the pass loaded (the
//       fingerprint, "occurredAt" and "count" of each line), so a newer line
//       of the same fingerprint is never taken for a sent one; unreadable
//       lines are dropped, and a pass that met one rewrites even when it sent
//       nothing, so such lines cannot fill the queue for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "reporting/report_queue.h"

namespace kx {

struct AppContext;

inline constexpr std::chrono::seconds kUploaderFirstWait{20};
inline constexpr std::chrono::seconds kUploaderPassInterval{60};
inline constexpr std::size_t kUploadsPerPass = 5;
inline constexpr std::uint32_t kUploadGiveUpAttempts = 30;

// The identity of one loaded queue line at the rewrite.
struct QueuedReportKey {
  std::string fingerprint;
  std::string occurred_at;
  std::uint32_t count = 0;
  bool operator==(const QueuedReportKey&) const = default;
};
QueuedReportKey queued_report_key(const QueuedReport& report);

// What one pass did, for its callers' logs and tests.
struct UploadPassOutcome {
  bool ran = false;            // false: reporting off, unconfigured, or the queue unreadable
  std::size_t loaded = 0;      // readable lines
  std::size_t unreadable = 0;  // lines skipped as unreadable
  std::size_t sent = 0;        // requests made
  std::size_t accepted = 0;
  std::size_t failed = 0;                 // kept with one more attempt
  std::size_t given_up = 0;               // removed after the last attempt
  std::optional<std::string> stopped_by;  // the error text that ended the sending
  bool rewrote = false;
};

// Starts the uploader loop on the context's runtime, detached; it waits
// through the context's clock, so tests drive it without real sleeps. With
// the system clock the waits are runtime timers, which the runtime drops when
// it shuts down, so the loop never holds up the exit.
// Preconditions: context.runtime set; context.database set before the first pass.
void report_uploader_start(AppContext& context);

// The loop run in the calling thread: wait 20 s, a pass, then wait 60 s and
// a pass, `passes` passes in all (tests).
void report_uploader_run(AppContext& context, std::size_t passes);

// One pass (see above). A context without a Database is a programming error:
// it throws std::logic_error, which ends the task through its guard.
UploadPassOutcome report_upload_pass(AppContext& context);

// The body of an upload: the queue line's members without "attempts".
nlohmann::json report_upload_body(const QueuedReport& report);

// Applies a pass's outcome to the queue file of the reporter's configuration:
// each key in `sent` removes one matching line, each key in `failed` adds one
// attempt to one matching line, unreadable lines go; an empty result deletes
// the file.
void rewrite_report_queue(std::span<const QueuedReportKey> sent, std::span<const QueuedReportKey> failed);

}  // namespace kx
