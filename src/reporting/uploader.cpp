/*
 * Sends queued error reports to the account server and takes the settled ones out of the queue
 * file. A pass reads the queue under its lock, posts a limited number of reports with the lock
 * released, sorts them into sent and failed keys, and then rewrites the file by matching those
 * keys against whatever it holds by then. Passes are repeated either through the runtime or, a
 * fixed number of times, in the calling thread. The started loop holds the context by reference,
 * so the context must outlive it.
 */
#include "reporting/uploader.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "lib/app_context.h"
#include "reporting/reporter.h"
#include "server/account/account_request.h"
#include "support/fatal.h"
#include "support/log.h"
#include "support/runtime.h"
#include "support/time.h"

namespace kx {
namespace {

constexpr std::string_view kUploadPath = "/api/client-errors";

// The texts after which nothing more is sent in this pass.
bool ends_pass(const StepError& error) {
  // These failures concern the connection or the session rather than one report, so the report at
  // hand is not charged an attempt.
  return error.is(StepFailure::RateLimited) || error.is(StepFailure::Unavailable) || error.is(StepFailure::NoSession);
}

std::uint32_t saturating_increment(std::uint32_t value) {
  return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

using KeyCounts = std::map<std::tuple<std::string, std::string, std::uint32_t>, std::size_t>;

// Counts uses instead of keeping a set, because two lines can share a key: keys A, A, B give A 2
// and B 1, and the rewrite then takes out two A lines, not every one.
KeyCounts count_keys(std::span<const QueuedReportKey> keys) {
  KeyCounts counts;
  for (const auto& key : keys) ++counts[{key.fingerprint, key.occurred_at, key.count}];
  return counts;
}

// Takes one use of the line's key from `counts`; false when none is left.
bool take(KeyCounts& counts, const QueuedReport& report) {
  auto found = counts.find({report.fingerprint, report.occurred_at, report.count});
  if (found == counts.end() || found->second == 0) return false;
  --found->second;
  return true;
}

// Replaces the file's content through a temporary file in the same folder,
// so a crash mid-write leaves the old queue or the new one, never half.
void replace_queue_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  std::FILE* file = open_queue_file(temporary, QueueFileWrite::Replace);
  if (!file) return;
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose stands first so that the file is closed after a failed write too. Its own result
  // matters because buffered bytes may be written only now.
  written = std::fclose(file) == 0 && written;
  std::error_code ignored;
  if (!written) {
    std::filesystem::remove(temporary, ignored);
    return;
  }
  std::filesystem::rename(temporary, path, ignored);
  if (ignored) std::filesystem::remove(temporary, ignored);
}

// The pass logs what stopped it itself (WARN under "reporting"; never an
// ERROR, which would queue a report about reporting), and a report it could
// not send stays queued for the next pass. Its outcome is a summary for
// tests, so the loop has nothing left to do with it.
void run_pass_guarded(AppContext& context) { report_upload_pass(context); }

// One step of the started loop: a pass, then the next step after 60 s.
void arm_next(AppContext& context, std::chrono::milliseconds wait);

void step(AppContext& context) {
  run_pass_guarded(context);
  // Armed after the pass has returned, so the wait counts from its end and passes of this loop do
  // not overlap.
  arm_next(context, kUploaderPassInterval);
}

void arm_next(AppContext& context, std::chrono::milliseconds wait) {
  Clock* clock = &context.clock();
  // With the system clock the runtime's timer does the waiting; an injected clock has to be slept
  // on by a task, so that it decides when the pass starts.
  if (clock == &system_clock_source()) {
    context.runtime->spawn_after(wait, [&context] { step(context); });
    return;
  }
  context.runtime->spawn([&context, clock, wait] {
    clock->sleep_for(wait);
    step(context);
  });
}

}  // namespace

// attempts is no part of the key, since it is the one member the rewrite changes.
QueuedReportKey queued_report_key(const QueuedReport& report) {
  return QueuedReportKey{report.fingerprint, report.occurred_at, report.count};
}

nlohmann::json report_upload_body(const QueuedReport& report) {
  nlohmann::json body = nlohmann::json::object();
  body["fingerprint"] = report.fingerprint;
  body["level"] = report.level;
  body["target"] = report.target;
  body["message"] = report.message;
  if (report.stack) body["stack"] = *report.stack;
  body["appVersion"] = report.app_version;
  body["platform"] = report.platform;
  body["occurredAt"] = report.occurred_at;
  body["count"] = report.count;
  if (!report.breadcrumbs.empty()) {
    nlohmann::json crumbs = nlohmann::json::array();
    for (const Breadcrumb& crumb : report.breadcrumbs)
      crumbs.push_back({{"level", crumb.level}, {"target", crumb.target}, {"message", crumb.message}});
    body["breadcrumbs"] = std::move(crumbs);
  }
  return body;
}

void rewrite_report_queue(std::span<const QueuedReportKey> sent, std::span<const QueuedReportKey> failed) {
  const ReporterConfig* config = reporter_config();
  if (!config) return;
  PoisonGuard guard = report_queue_lock().lock();
  if (guard.poisoned()) return;
  // Read again because the recorder may have appended while the requests ran. Readable lines
  // without a matching key are kept, in file order.
  auto text = read_queue_file(config->queue_path);
  if (!text) return;

  KeyCounts sent_left = count_keys(sent);
  KeyCounts failed_left = count_keys(failed);
  std::string content;
  for (std::string_view line : queue_lines(*text)) {
    auto report = parse_queued_report_line(line);
    if (!report) continue;  // unreadable: dropped
    if (take(sent_left, *report)) continue;
    if (take(failed_left, *report)) report->attempts = saturating_increment(report->attempts);
    auto written = queued_report_to_json(*report);
    if (!written) continue;
    content.append(*written).push_back('\n');
  }
  std::error_code ignored;
  if (content.empty()) {
    std::filesystem::remove(config->queue_path, ignored);
  } else {
    replace_queue_file(config->queue_path, content);
  }
}

UploadPassOutcome report_upload_pass(AppContext& context) {
  UploadPassOutcome outcome;
  const ReporterConfig* config = reporter_config();
  if (!error_reporting_enabled() || !config) return outcome;

  std::vector<QueuedReport> loaded;
  {
    // The block ends the lock before the first request, so a slow server does not keep the
    // recorder from appending.
    PoisonGuard guard = report_queue_lock().lock();
    if (guard.poisoned()) return outcome;
    auto text = read_queue_file(config->queue_path);
    if (!text) return outcome;
    for (std::string_view line : queue_lines(*text)) {
      if (auto report = parse_queued_report_line(line))
        loaded.push_back(std::move(*report));
      else
        ++outcome.unreadable;
    }
  }
  outcome.ran = true;
  outcome.loaded = loaded.size();

  std::vector<QueuedReportKey> sent;
  std::vector<QueuedReportKey> failed;
  if (!loaded.empty()) {
    if (!context.database) throw std::logic_error("report uploader: the Database state is not registered");
    auto client = account_http_client();
    if (!client) {
      // No client with the request time-out: send nothing rather than risk a
      // request that can hang the task; the next pass tries again.
      app_log("WARN", "reporting", "wysylka raportow wstrzymana: " + client.error().text);
      outcome.stopped_by = client.error().text;
    } else {
      AccountServer server{context.settings.account_server_url, *context.database};
      // Takes the lines at the head of the file, where the oldest are; the rest stay for later
      // passes.
      size_t limit = std::min(loaded.size(), kUploadsPerPass);
      for (size_t index = 0; index < limit; ++index) {
        const QueuedReport& report = loaded[index];
        // Counts tries, whatever the answer.
        ++outcome.sent;
        auto reply = account_authed_request(*client, server, "POST", kUploadPath, report_upload_body(report));
        if (reply) {
          sent.push_back(queued_report_key(report));
          ++outcome.accepted;
          continue;
        }
        const std::string& error = reply.error().text;
        if (ends_pass(reply.error())) {
          // The report enters neither list, so its line stays with attempts unchanged.
          outcome.stopped_by = error;
          break;
        }
        // The stored number leaves out this failure: with 2 stored, this is the third.
        std::uint32_t attempts = saturating_increment(report.attempts);
        if (attempts < kUploadGiveUpAttempts) {
          failed.push_back(queued_report_key(report));
          ++outcome.failed;
        } else {
          app_log("WARN", "reporting", "raport porzucony po " + std::to_string(attempts) + " probach: " + error);
          // Listed as sent because that is how the rewrite removes a line.
          sent.push_back(queued_report_key(report));
          ++outcome.given_up;
        }
      }
    }
  }

  // Unreadable lines alone are reason enough, since the rewrite drops them, even in a pass that
  // got no client.
  if (!sent.empty() || !failed.empty() || outcome.unreadable > 0) {
    rewrite_report_queue(sent, failed);
    outcome.rewrote = true;
  }
  return outcome;
}

// Sleeps in the calling thread. With passes at 3 the order is first wait, pass, interval, pass,
// interval, pass; with 0 it still does the first wait.
void report_uploader_run(AppContext& context, std::size_t passes) {
  Clock& clock = context.clock();
  clock.sleep_for(kUploaderFirstWait);
  for (std::size_t done = 0; done < passes; ++done) {
    if (done > 0) clock.sleep_for(kUploaderPassInterval);
    run_pass_guarded(context);
  }
}

void report_uploader_start(AppContext& context) {
  if (context.runtime == nullptr) fatal_abort("report uploader started without a runtime");
  arm_next(context, kUploaderFirstWait);
}

}  // namespace kx
