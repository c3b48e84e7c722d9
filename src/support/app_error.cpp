/*
 * Expands the kind table into code and name arrays that compile-time checks tie to the enum, and
 * builds, logs and renders the errors. app_error_new is the common path: it cuts the detail, fills
 * the record and hands it to log_error, and the factories and most helpers end there. The WARN
 * variant and three of the returns in app_error_from_step fill the record themselves and so bypass
 * that path. Lookups go both ways through one array: kind to code by index, wire text to kind by
 * search.
 */
#include "support/app_error.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "support/bounded_text.h"
#include "support/fatal.h"
#include "support/log.h"
#include "support/poison.h"
#include "support/step_error.h"
#include "support/text_escape.h"
#include "support/unicode.h"

namespace kx {
namespace {

constexpr std::array<std::string_view, kAppErrorKindCount> kCodes = {
#define KX_APP_ERROR_CODE(kind, value, code, factory) code,
    KX_APP_ERROR_KINDS(KX_APP_ERROR_CODE)
#undef KX_APP_ERROR_CODE
};

constexpr std::array<std::string_view, kAppErrorKindCount> kNames = {
#define KX_APP_ERROR_NAME(kind, value, code, factory) #kind,
    KX_APP_ERROR_KINDS(KX_APP_ERROR_NAME)
#undef KX_APP_ERROR_NAME
};

// The table's rows agree: each kind's byte value is its position (so the
// arrays above index by kind), and every code is a distinct "err_" text.
constexpr bool kinds_in_position() {
  // Counts the rows as they expand and compares each with its enum value. If the Shipment row
  // carried 12 instead of 11, position would be 11 there and the build would stop.
  int position = 0;
  bool ok = true;
#define KX_APP_ERROR_POSITION(kind, value, code, factory) \
  ok = ok && static_cast<int>(AppErrorKey::kind) == position++ && (value) == static_cast<int>(AppErrorKey::kind);
  KX_APP_ERROR_KINDS(KX_APP_ERROR_POSITION)
#undef KX_APP_ERROR_POSITION
  return ok && position == kAppErrorKindCount;
}
static_assert(kinds_in_position(), "AppError kinds: a row's value is not its position");

// Compares each code with those after it. A repeated code would hide the later kind from
// app_error_key_from_wire_code, which returns the first match.
constexpr bool codes_distinct() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (!kCodes[i].starts_with("err_")) return false;
    for (size_t j = i + 1; j < kCodes.size(); ++j)
      if (kCodes[i] == kCodes[j]) return false;
  }
  return true;
}
static_assert(codes_distinct(), "AppError kinds: codes must be distinct err_ texts");
// An added row makes the count 22 and stops the build here until the number is changed and the
// last kind is named anew.
static_assert(kAppErrorKindCount == 21 && static_cast<int>(AppErrorKey::ServerNoSession) == 20,
              "AppError kinds: the interface knows 21 kinds, ServerNoSession last");

constexpr std::string_view kPropagated = "application.error.propagated";

void log_error(const AppError& error) {
  std::string code(app_error_code(error.key));
  std::string line = "[APP_ERROR] event=";
  // The same form of the detail as the log keeps: redacted, on one line, bounded.
  line.append(error.event).append(" key=").append(code).append(" detail=").append(log_text(error.detail));
  line.append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  app_log("ERROR", error.event, "key=" + code + " detail=" + error.detail);
}

}  // namespace

// Indexes without a range check, so the key must be a kind of the table.
std::string_view app_error_code(AppErrorKey key) { return kCodes[static_cast<size_t>(key)]; }
std::string_view app_error_kind_name(AppErrorKey key) { return kNames[static_cast<size_t>(key)]; }

// A Shipment error gives "i18n:err_shipment_operation" while its notice is empty; a notice
// replaces the code in this text only, and key stays as it was.
std::string AppError::display() const { return "i18n:" + (notice.empty() ? std::string(app_error_code(key)) : notice); }

std::string AppError::debug() const {
  return "AppError { key: " + std::string(app_error_kind_name(key)) +
         ", event: " + quoted_escaped(event, kAppErrorDebugQuote) +
         ", detail: " + quoted_escaped(detail, kAppErrorDebugQuote) + " }";
}

// The quotes are added without escaping, so a notice must hold no quote, backslash or control
// byte, or the result is not a JSON string.
std::string AppError::into_ipc_error() const { return "\"" + display() + "\""; }

AppError app_error_new(AppErrorKey key, std::string_view event, std::string detail) {
  // The bound is 8192 - 256 = 7936 bytes, so an ASCII detail of 10000 bytes keeps its first 7936
  // and ends in "…(10000 bytes)". Cutting comes before logging, so the record and the log start
  // from the same text.
  if (detail.size() > kAppErrorDetailBound) detail = bounded_text(detail, kAppErrorDetailBound);
  AppError error{key, event, std::move(detail)};
  log_error(error);
  return error;
}

#define KX_APP_ERROR_FACTORY(kind, value, code, factory)                   \
  AppError AppError::factory(std::string_view event, std::string detail) { \
    return app_error_new(AppErrorKey::kind, event, std::move(detail));     \
  }
KX_APP_ERROR_KINDS(KX_APP_ERROR_FACTORY)
#undef KX_APP_ERROR_FACTORY

AppError app_error_new_str(AppErrorKey key, std::string_view event, std::string_view detail) {
  return app_error_new(key, event, std::string(detail));
}

AppError app_error_from_header_value(AppErrorKey key, std::string_view event) {
  return app_error_new(key, event, "failed to parse header value");
}

AppError app_error_from_poisoned_lock(std::string_view event, PoisonGuard guard) {
  // The error is logged before the release, so logging runs while the guard is still held.
  AppError error = app_error_new(AppErrorKey::Database, event, "poisoned lock: another task failed inside");
  guard.release();
  return error;
}

AppError app_error_order_sync_warn(std::string_view event, std::string detail) {
  // Repeats the cut of app_error_new, which cannot be called here because it would log an ERROR
  // entry and a stderr line.
  if (detail.size() > kAppErrorDetailBound) detail = bounded_text(detail, kAppErrorDetailBound);
  AppError error{AppErrorKey::OrderSync, event, std::move(detail)};
  app_log("WARN", event, "key=" + std::string(app_error_code(error.key)) + " detail=" + error.detail);
  return error;
}

AppError commerce_adapter_missing_error(std::string_view operation, std::string_view platform) {
  return app_error_new(AppErrorKey::Integration, "commerce.adapter.missing",
                       "no " + std::string(operation) + " adapter for platform " + std::string(platform));
}

std::optional<AppErrorKey> app_error_key_from_wire_code(std::string_view text) {
  // The prefix goes first and the blanks after it: "i18n: err_server_generic " becomes the bare
  // code, matches entry 18 and gives ServerGeneric.
  if (text.size() >= 5 && text.starts_with("i18n:")) text.remove_prefix(5);
  text = utf8_trim(text);
  for (size_t index = 0; index < kCodes.size(); ++index) {
    if (kCodes[index] == text) return static_cast<AppErrorKey>(index);
  }
  return std::nullopt;
}

AppError app_error_from_message(std::string_view text) {
  return app_error_new(AppErrorKey::Integration, kPropagated, std::string(text));
}

AppError app_error_from_step(StepError error) {
  // The two session failures are decided before error.told is looked at, so they win over a kind
  // told along with them.
  switch (error.kind) {
    case StepFailure::Unauthorized:
      return AppError{AppErrorKey::ServerUnauthorized, kPropagated, std::move(error.text)};
    case StepFailure::NoSession: return AppError{AppErrorKey::ServerNoSession, kPropagated, std::move(error.text)};
    case StepFailure::Failed:
    case StepFailure::CursorRejected:
    case StepFailure::NotFound:
    case StepFailure::RateLimited:
    case StepFailure::Unavailable: break;
  }
  // Like the two returns above, this neither logs nor cuts the text; only the fallback below does,
  // as an Integration error.
  if (error.told) return AppError{*error.told, kPropagated, std::move(error.text)};
  return app_error_from_message(error.text);
}

void must_failed(const char* expression, const AppError& error) {
  std::fprintf(stderr, "MUST(%s) failed: %s\n", expression, error.debug().c_str());
  // A failed MUST is a fatal internal error: it passes through the fatal-error
  // handler (a report) before the process ends. The detail stays local.
  raise_fatal_error(FatalError{"MUST(" + std::string(expression) + ") failed: " +
                                   std::string(app_error_kind_name(error.key)) + " " + std::string(error.event),
                               std::nullopt});
  // Keeps the [[noreturn]] promise should raise_fatal_error come back.
  std::abort();
}

}  // namespace kx
