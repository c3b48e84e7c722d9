/*
 * Turns an error into at most one line of the queue file. The recorder repairs broken UTF-8,
 * redacts, derives a fingerprint from target and message, asks the repeat window whether that
 * fingerprint may pass, and only then cuts the texts and appends the line. Redaction works token
 * by token, with rules tried in a fixed order. Configuration, switch, clock and repeat map are
 * process-wide: the first three are read through atomics, while the map and the queue file each
 * have a lock of their own.
 */
#include "reporting/reporter.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "support/clock.h"
#include "support/crypto.h"
#include "support/log.h"
#include "support/redact_secrets.h"
#include "support/time.h"
#include "support/utf8.h"

namespace kx {
namespace {

// A byte that begins no well-formed sequence reads as U+FFFD (one byte).
constexpr char32_t kReplacement = 0xFFFD;

// Unicode classes through the C library's UTF-8 character tables (glibc's
// C.UTF-8 follows the Unicode character database for letters and digits).
locale_t utf8_locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(nullptr)) return true;  // no tables: treat as a letter, never as a separator
  return iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

// Without tables each character from U+0080 up counts as alphanumeric, so it joins the token
// beside it instead of splitting it in two.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(nullptr)) return true;
  return iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

// These marks stay inside a token so that e-mail addresses, paths, times and UUIDs reach
// redact_token whole; a space, comma or bracket ends it.
bool is_token_char(char32_t c) {
  switch (c) {
    case '+':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case '_': return true;
    default: return is_alphanumeric(c);
  }
}

// --- redact_token rules --------------------------------------------------

bool is_email(std::string_view core) {
  size_t at = core.find('@');
  if (at == std::string_view::npos || at == 0 || core.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view domain = core.substr(at + 1);
  return domain.find('.') != std::string_view::npos && !domain.ends_with('.');
}

bool is_uuid_shape(std::string_view core) {
  static constexpr size_t kLengths[] = {8, 4, 4, 4, 12};
  size_t part = 0;
  size_t start = 0;
  while (true) {
    size_t dash = core.find('-', start);
    std::string_view piece = core.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    // The test of part comes first: a sixth piece has no entry in kLengths and must fail before
    // the array is read.
    if (part >= 5 || piece.size() != kLengths[part]) return false;
    for (char c : piece)
      if (!is_ascii_hex(c)) return false;
    ++part;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return part == 5;
}

// Checks the shape alone, so "9999-99-99" passes as well. What follows the ten date characters may
// be a time and an offset.
bool is_date_shape(std::string_view core) {
  if (core.size() < 10) return false;
  auto digit = [&](size_t at) { return core[at] >= '0' && core[at] <= '9'; };
  for (size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(at)) return false;
  if (core[4] != '-' || core[7] != '-') return false;
  for (char c : core) {
    bool allowed =
        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':' || c == 'T' || c == 'Z' || c == 'z';
    if (!allowed) return false;
  }
  return true;
}

// The 24 is a length in bytes, not characters. Two or more slashes mark the token as a path and
// keep it readable, even when it holds both digits and letters.
bool is_long_mixed(std::string_view core) {
  if (core.size() < 24) return false;
  bool digit = false;
  bool alphabetic = false;
  size_t slashes = 0;
  for (size_t at = 0; at < core.size();) {
    char32_t c = utf8_decode_next(core, at).value_or(kReplacement);
    digit = digit || is_ascii_digit(c);
    alphabetic = alphabetic || is_alphabetic(c);
    if (c == '/') ++slashes;
  }
  return digit && alphabetic && slashes <= 1;
}

// Counts digits across the joining marks: "600-700-800" has nine and matches, "12345678" has eight
// and does not. A colon, a slash or a letter rules the token out.
bool is_long_number(std::string_view core) {
  size_t digits = 0;
  for (char c : core) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c != '+' && c != '-' && c != '.' && c != '_')
      return false;
  }
  return digits >= 9;
}

// --- process-wide state --------------------------------------------------

std::atomic<bool> reporting_switch{true};

struct ConfigSlot {
  std::mutex mutex;
  // Replaced configurations are kept alive (tests reset it), so a pointer
  // handed out earlier never dangles.
  std::vector<std::unique_ptr<ReporterConfig>> history;
  std::atomic<const ReporterConfig*> current{nullptr};
};

ConfigSlot& config_slot() {
  static ConfigSlot slot;
  return slot;
}

// last_queued is the moment the window last let this fingerprint through; suppressed counts the
// repeats held back since then.
struct DedupEntry {
  MonoTime last_queued;
  std::uint32_t suppressed = 0;
};

struct DedupMap {
  PoisonMutex mutex;
  std::unordered_map<std::string, DedupEntry> entries;
};

DedupMap& dedup_map() {
  static DedupMap map;
  return map;
}

std::atomic<Clock*> reporter_clock{nullptr};

Clock& clock() {
  Clock* injected = reporter_clock.load(std::memory_order_acquire);
  return clock_or_system(injected);
}

std::uint32_t saturating_increment(std::uint32_t value) {
  return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

// The repeat window: the count the new line stands for, or nullopt when the
// report is only counted. Never fails but on a broken lock (nullopt too).
std::optional<std::uint32_t> pass_repeat_window(const std::string& fingerprint) {
  // Read before the lock is taken, so a thread that had to wait can find a last_queued later than
  // its own now. The comparison below treats that as a repeat.
  MonoTime now = clock().now_monotonic();
  auto& map = dedup_map();
  PoisonGuard guard = map.mutex.lock();
  if (guard.poisoned()) return std::nullopt;
  auto found = map.entries.find(fingerprint);
  if (found == map.entries.end()) {
    map.entries.emplace(fingerprint, DedupEntry{now, 0});
    return 1;
  }
  DedupEntry& entry = found->second;
  // A stored moment after now means the clock cannot tell: suppress.
  if (entry.last_queued > now ||
      std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_queued).count() < kReportRepeatWindowSeconds) {
    entry.suppressed = saturating_increment(entry.suppressed);
    return std::nullopt;
  }
  // The new line stands for itself and the repeats held back before it: with 4 suppressed it gets
  // 5.
  std::uint32_t count = std::min(saturating_increment(entry.suppressed), kReportMaxCount);
  entry.last_queued = now;
  entry.suppressed = 0;
  return count;
}

// One lock covers the line count and the write, so the uploader cannot rewrite the file in between
// and two recorders cannot both take the last place.
void append_to_queue(const std::filesystem::path& path, const std::string& line) {
  PoisonGuard guard = report_queue_lock().lock();
  if (guard.poisoned()) return;
  // A file that cannot be read, an absent one included, counts as empty. At 200 lines the new
  // report is dropped and the older ones stay.
  if (auto text = read_queue_file(path)) {
    if (queue_lines(*text).size() >= kReportQueueCapacity) return;
  }
  std::FILE* file = open_queue_file(path, QueueFileWrite::Append);
  if (!file) return;
  std::string with_end = line + "\n";
  std::fwrite(with_end.data(), 1, with_end.size(), file);
  std::fclose(file);
}

void log_error_sink(std::string_view target, std::string_view message) {
  record_client_error_report("ERROR", target, message, std::nullopt, report_breadcrumbs());
}

}  // namespace

bool error_reporting_enabled() { return reporting_switch.load(std::memory_order_acquire); }
void set_error_reporting_enabled_flag(bool enabled) { reporting_switch.store(enabled, std::memory_order_release); }

bool reporter_config_set(ReporterConfig config) {
  auto& slot = config_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.current.load(std::memory_order_acquire)) return false;
  slot.history.push_back(std::make_unique<ReporterConfig>(std::move(config)));
  // Stored last: the release pairs with the acquire in reporter_config, so a thread that sees the
  // pointer also sees the finished object.
  slot.current.store(slot.history.back().get(), std::memory_order_release);
  return true;
}

const ReporterConfig* reporter_config() { return config_slot().current.load(std::memory_order_acquire); }

PoisonMutex& report_queue_lock() {
  static PoisonMutex mutex;
  return mutex;
}

void reporter_set_clock(Clock* injected) { reporter_clock.store(injected, std::memory_order_release); }

std::string utf8_sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // The decoder moves next, also past a broken byte, so the loop always advances and each broken
    // byte costs one replacement: FF FE gives two.
    size_t next = at;
    if (utf8_decode_next(text, next))
      out.append(text.substr(at, next - at));
    else
      out.append(kUtf8Replacement);
    at = next;
  }
  return out;
}

std::string redact_token(std::string_view token) {
  size_t core_end = token.size();
  while (core_end > 0 && (token[core_end - 1] == ':' || token[core_end - 1] == '.')) --core_end;
  std::string_view core = token.substr(0, core_end);
  std::string_view suffix = token.substr(core_end);
  if (core.empty()) return std::string(token);
  if (is_email(core)) return "[email]" + std::string(suffix);
  if (is_uuid_shape(core)) return std::string(token);
  if (is_date_shape(core)) return std::string(token);
  if (is_long_mixed(core)) return "[redacted]" + std::string(suffix);
  if (is_long_number(core)) return "[number]" + std::string(suffix);
  return std::string(token);
}

// Copies separators as they are and hands the text between them to redact_token. In "tel
// 600700800, ok" the space and the comma bound nine digits, giving "tel [number], ok".
std::string redact_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t token_start = 0;
  size_t at = 0;
  auto flush = [&](size_t end) {
    if (end > token_start) out.append(redact_token(text.substr(token_start, end - token_start)));
  };
  while (at < text.size()) {
    size_t next = at;
    char32_t c = utf8_decode_next(text, next).value_or(kReplacement);
    if (!is_token_char(c)) {
      flush(at);
      out.append(text.substr(at, next - at));
      token_start = next;
    }
    at = next;
  }
  flush(text.size());
  return out;
}

std::string redact_report_text(std::string_view text) { return redact_text(redact_secrets(text)); }

// Digits are left out so that messages differing only in numbers share a fingerprint, as "timeout
// after 30 s" and "timeout after 45 s" do. Skipped digits do not use up the 400 characters.
std::string report_fingerprint(std::string_view target, std::string_view redacted_message) {
  constexpr size_t kKeptChars = 400;
  std::string material(target);
  material.push_back('|');
  size_t kept = 0;
  for (size_t at = 0; at < redacted_message.size() && kept < kKeptChars;) {
    size_t next = at;
    char32_t c = utf8_decode_next(redacted_message, next).value_or(kReplacement);
    if (!is_ascii_digit(c)) {
      material.append(redacted_message.substr(at, next - at));
      ++kept;
    }
    at = next;
  }
  // SHA-256 fails only when OpenSSL cannot provide the digest at all; the
  // report is then still filed, under an all-zero fingerprint.
  Sha256Digest digest = sha256(material).value_or(Sha256Digest{});
  return hex_lower(std::span(digest).first(16));
}

std::vector<Breadcrumb> report_breadcrumbs() {
  std::vector<Breadcrumb> crumbs;
  for (const LogEntry& entry : dev_log_newest(kReportBreadcrumbCount)) {
    // Redaction comes before the cut: a nine-digit number cut to eight digits would no longer
    // match is_long_number and would stay readable.
    crumbs.push_back(Breadcrumb{std::string(utf8_first_chars(utf8_sanitize(entry.level), 32)),
                                std::string(utf8_first_chars(utf8_sanitize(entry.target), 120)),
                                std::string(utf8_first_chars(redact_report_text(utf8_sanitize(entry.message)), 450))});
  }
  return crumbs;
}

void record_client_error_report(std::string_view level, std::string_view target, std::string_view message,
                                std::optional<std::string_view> stack, std::vector<Breadcrumb> breadcrumbs) {
  const ReporterConfig* config = reporter_config();
  if (!error_reporting_enabled() || !config) return;

  // Texts that are not UTF-8 could not be written as JSON; their broken bytes
  // become U+FFFD instead of losing the report.
  std::string clean_target = utf8_sanitize(target);
  std::string redacted_message = redact_report_text(utf8_sanitize(message));
  std::optional<std::string> redacted_stack;
  if (stack) redacted_stack = redact_report_text(utf8_sanitize(*stack));

  // Taken from the uncut target, so two targets that differ only after character 110 still count
  // as different errors.
  std::string fingerprint = report_fingerprint(clean_target, redacted_message);
  // Asked before the line is built, so a repeat costs no file access. The map's lock is released
  // on return, before append_to_queue takes the queue lock. The window starts here, not at the
  // write.
  std::optional<std::uint32_t> count = pass_repeat_window(fingerprint);
  if (!count) return;

  QueuedReport report;
  report.fingerprint = std::move(fingerprint);
  report.level = utf8_sanitize(level);
  report.target = std::string(utf8_first_chars(clean_target, 110));
  report.message = std::string(utf8_first_chars(redacted_message, 1800));
  if (redacted_stack) report.stack = std::string(utf8_first_chars(*redacted_stack, 3500));
  // These two are copied as configured, without utf8_sanitize, so they have to be valid UTF-8 for
  // the line to be written.
  report.app_version = config->app_version;
  report.platform = config->platform;
  report.occurred_at = format_rfc3339_utc(clock().now_utc());
  report.count = *count;
  // A second redact_text leaves its own markers alone: the brackets of "[number]" are separators
  // and the bare word matches no rule.
  for (Breadcrumb& crumb : breadcrumbs) {
    // Breadcrumbs from elsewhere than `report_breadcrumbs` get the same rules.
    report.breadcrumbs.push_back(
        Breadcrumb{std::string(utf8_first_chars(utf8_sanitize(crumb.level), 32)),
                   std::string(utf8_first_chars(utf8_sanitize(crumb.target), 120)),
                   std::string(utf8_first_chars(redact_report_text(utf8_sanitize(crumb.message)), 450))});
  }
  report.attempts = 0;

  std::optional<std::string> line = queued_report_to_json(report);
  if (!line) return;
  append_to_queue(config->queue_path, *line);
}

void install_log_error_reporting() { set_log_error_sink(&log_error_sink); }

std::optional<std::uint32_t> report_suppressed_count(std::string_view fingerprint) {
  auto& map = dedup_map();
  PoisonGuard guard = map.mutex.lock();
  auto found = map.entries.find(std::string(fingerprint));
  if (found == map.entries.end()) return std::nullopt;
  return found->second.suppressed;
}

// Each block gives its lock back before the next is taken. The queue file is not touched.
void reporter_reset_for_test() {
  {
    auto& slot = config_slot();
    std::lock_guard lock(slot.mutex);
    slot.current.store(nullptr, std::memory_order_release);
  }
  {
    auto& map = dedup_map();
    PoisonGuard guard = map.mutex.lock();
    map.entries.clear();
  }
  reporter_set_clock(nullptr);
  set_error_reporting_enabled_flag(true);
}

}  // namespace kx
