/*
 * Turns each log call into one bounded line on stderr, then keeps the same fields in a deque
 * behind a mutex and passes qualifying errors to a callback. The message is cleaned once, before
 * any of the three outputs, so they all carry the same text. Readers copy entries out under that
 * mutex. Once it is poisoned the deque takes no more entries and reads give nothing, while stderr
 * and the callback go on. The callback pointer is atomic and needs no lock.
 */
#include "support/log.h"

#include <atomic>
#include <cstdio>
#include <deque>

#include "support/bounded_text.h"
#include "support/poison.h"
#include "support/redact_secrets.h"
#include "support/time.h"
#include "support/utf8.h"

namespace kx {
namespace {

struct DevLogBuffer {
  PoisonMutex mutex;
  std::deque<LogEntry> entries;
};

// Built on first use, with initialisation that is thread-safe, so logging also works from other
// static initialisers.
DevLogBuffer& buffer() {
  static DevLogBuffer instance;
  return instance;
}

std::atomic<LogErrorSink> error_sink{nullptr};

// Escaping can lengthen a text, so the bound is applied afterwards.
std::string name_text(std::string_view name) { return bounded_text(escape_control_bytes(name), kLogNameBound); }

}  // namespace

std::string log_text(std::string_view text) {
  const bool cut = text.size() > kLogScanBound;
  // Cuts at a character boundary; TextEnd::Cut then tells the redactor that the text went on. For
  // 40000 bytes at most 32768 are scanned.
  std::string_view head = cut ? utf8_prefix(text, kLogScanBound) : text;
  std::string clean = escape_control_bytes(redact_secrets(head, cut ? TextEnd::Cut : TextEnd::Whole), kTextBound);
  // A cut text gets the mark even when redaction left it short.
  if (!cut && clean.size() <= kTextBound) return clean;
  // N in the mark is the size of the value as given, not of its escaped form.
  return bounded_head(clean, text.size());
}

void app_log(std::string_view level_text, std::string_view target_text, std::string raw_message) {
  // No credential, no line break and no unbounded text reaches stderr, the
  // developer log or a report.
  std::string message = log_text(raw_message);
  const std::string level = name_text(level_text);
  const std::string target = name_text(target_text);
  std::string timestamp = rfc3339_utc_now();
  std::string line;
  line.reserve(timestamp.size() + level.size() + target.size() + message.size() + 8);
  line.append("[").append(timestamp).append("] [").append(level).append("] ");
  line.append(target).append(": ").append(message).append("\n");
  // One write per line, so lines of concurrent writers do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);

  bool is_error = level == "ERROR";
  std::string target_copy;
  std::string message_copy;
  // The originals are moved into the list below, where another thread may evict them before the
  // sink runs.
  if (is_error) {
    target_copy = target;
    message_copy = message;
  }
  {
    auto& log = buffer();
    PoisonGuard guard = log.mutex.lock();
    if (!guard.poisoned()) {
      // Append, then trim: the 1001st entry pushes out the oldest.
      log.entries.push_back(
          LogEntry{std::move(timestamp), std::string(level), std::string(target), std::move(message)});
      while (log.entries.size() > kDevLogCapacity) log.entries.pop_front();
    }
  }
  // Runs after the guard's scope, so a sink that logs does not meet a held lock. The prefix test
  // keeps the reporter's own errors from feeding back into it.
  if (is_error && !target_copy.starts_with("reporting")) {
    if (LogErrorSink sink = error_sink.load(std::memory_order_acquire)) sink(target_copy, message_copy);
  }
}

std::optional<std::vector<LogEntry>> dev_log_snapshot() {
  auto& log = buffer();
  PoisonGuard guard = log.mutex.lock();
  if (guard.poisoned()) return std::nullopt;
  return std::vector<LogEntry>(log.entries.begin(), log.entries.end());
}

std::vector<LogEntry> dev_log_newest(size_t count) {
  auto& log = buffer();
  PoisonGuard guard = log.mutex.lock();
  if (guard.poisoned()) return {};
  // With 10 entries and a count of 3 it starts at 7; the comparison keeps the unsigned subtraction
  // from wrapping.
  size_t start = log.entries.size() > count ? log.entries.size() - count : 0;
  return std::vector<LogEntry>(log.entries.begin() + static_cast<std::ptrdiff_t>(start), log.entries.end());
}

void dev_log_clear() {
  auto& log = buffer();
  PoisonGuard guard = log.mutex.lock();
  if (!guard.poisoned()) log.entries.clear();
}

void dev_log_mark_poisoned_for_test() { buffer().mutex.mark_poisoned(); }

void set_log_error_sink(LogErrorSink sink) { error_sink.store(sink, std::memory_order_release); }

}  // namespace kx
