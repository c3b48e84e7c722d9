#include "support/app_error.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "support/fatal.h"
#include "support/log.h"
#include "support/poison.h"
#include "support/redact_secrets.h"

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
  int position = 0;
  bool ok = true;
#define KX_APP_ERROR_POSITION(kind, value, code, factory) \
  ok = ok && static_cast<int>(AppErrorKey::kind) == position++ && (value) == static_cast<int>(AppErrorKey::kind);
  KX_APP_ERROR_KINDS(KX_APP_ERROR_POSITION)
#undef KX_APP_ERROR_POSITION
  return ok && position == kAppErrorKindCount;
}
static_assert(kinds_in_position(), "AppError kinds: a row's value is not its position");

constexpr bool codes_distinct() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (!kCodes[i].starts_with("err_")) return false;
    for (size_t j = i + 1; j < kCodes.size(); ++j)
      if (kCodes[i] == kCodes[j]) return false;
  }
  return true;
}
static_assert(codes_distinct(), "AppError kinds: codes must be distinct err_ texts");
static_assert(kAppErrorKindCount == 21 && static_cast<int>(AppErrorKey::ServerNoSession) == 20,
              "AppError kinds: the interface knows 21 kinds, ServerNoSession last");

constexpr std::string_view kPropagated = "application.error.propagated";

void log_error(const AppError& error) {
  std::string code(app_error_code(error.key));
  std::string line = "[APP_ERROR] event=";
  line.append(error.event).append(" key=").append(code).append(" detail=").append(redact_secrets(error.detail)).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  app_log("ERROR", error.event, "key=" + code + " detail=" + error.detail);
}

// Escaped, quoted text as the debugging form shows it.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

bool is_unicode_space_at(std::string_view text, size_t at, size_t& length);

// Trims Unicode white space (the ASCII set plus the common multi-byte spaces).
std::string_view trim_unicode(std::string_view text) {
  auto space_length_at = [&](size_t at) -> size_t {
    size_t length = 0;
    return is_unicode_space_at(text, at, length) ? length : 0;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t length = space_length_at(start);
    if (length == 0) break;
    start += length;
  }
  size_t end = text.size();
  while (end > start) {
    // Look for a space that ends exactly at `end`.
    size_t found = 0;
    for (size_t back = 1; back <= 3 && back <= end - start; ++back) {
      size_t length = space_length_at(end - back);
      if (length == back) {
        found = back;
        break;
      }
    }
    if (found == 0) break;
    end -= found;
  }
  return text.substr(start, end - start);
}

bool is_unicode_space_at(std::string_view text, size_t at, size_t& length) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
    length = 1;
    return true;
  }
  auto starts = [&](std::string_view bytes) { return text.substr(at, bytes.size()) == bytes; };
  static constexpr std::string_view kTwo[] = {"\xc2\x85", "\xc2\xa0"};
  for (auto s : kTwo)
    if (starts(s)) {
      length = 2;
      return true;
    }
  static constexpr std::string_view kThree[] = {
      "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84",
      "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto s : kThree)
    if (starts(s)) {
      length = 3;
      return true;
    }
  return false;
}

}  // namespace

std::string_view app_error_code(AppErrorKey key) { return kCodes[static_cast<size_t>(key)]; }
std::string_view app_error_kind_name(AppErrorKey key) { return kNames[static_cast<size_t>(key)]; }

std::string AppError::display() const { return "i18n:" + std::string(app_error_code(key)); }

std::string AppError::debug() const {
  return "AppError { key: " + std::string(app_error_kind_name(key)) + ", event: " + debug_quote(event) +
         ", detail: " + debug_quote(detail) + " }";
}

std::string AppError::into_ipc_error() const { return "\"" + display() + "\""; }

AppError app_error_new(AppErrorKey key, std::string_view event, std::string detail) {
  AppError error{key, event, std::move(detail)};
  log_error(error);
  return error;
}

#define KX_APP_ERROR_FACTORY(kind, value, code, factory)                 \
  AppError AppError::factory(std::string_view event, std::string detail) { \
    return app_error_new(AppErrorKey::kind, event, std::move(detail));   \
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
  AppError error = app_error_new(AppErrorKey::Database, event, "poisoned lock: another task failed inside");
  guard.release();
  return error;
}

AppError app_error_order_sync_warn(std::string_view event, std::string detail) {
  AppError error{AppErrorKey::OrderSync, event, std::move(detail)};
  app_log("WARN", event, "key=" + std::string(app_error_code(error.key)) + " detail=" + error.detail);
  return error;
}

AppError commerce_adapter_missing_error(std::string_view operation, std::string_view platform) {
  return app_error_new(AppErrorKey::Integration, "commerce.adapter.missing",
                       "no " + std::string(operation) + " adapter for platform " + std::string(platform));
}

AppError app_error_from_ui_code(std::string text) {
  std::string_view looked_at = text;
  if (looked_at.size() >= 5 && looked_at.starts_with("i18n:")) looked_at.remove_prefix(5);
  looked_at = trim_unicode(looked_at);
  for (size_t index = 0; index < kCodes.size(); ++index) {
    if (kCodes[index] == looked_at) return AppError{static_cast<AppErrorKey>(index), kPropagated, std::move(text)};
  }
  return app_error_new(AppErrorKey::Integration, kPropagated, std::move(text));
}

AppError app_error_from_message(std::string_view text) { return app_error_from_ui_code(std::string(text)); }

void must_failed(const char* expression, const AppError& error) {
  std::fprintf(stderr, "MUST(%s) failed: %s\n", expression, error.debug().c_str());
  // A failed MUST is a fatal internal error: it passes through the fatal-error
  // handler (a report) before the process ends. The detail stays local.
  raise_fatal_error(FatalError{"MUST(" + std::string(expression) + ") failed: " +
                                   std::string(app_error_kind_name(error.key)) + " " + std::string(error.event),
                               std::nullopt});
  std::abort();
}

}  // namespace kx
