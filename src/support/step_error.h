// support/step_error.h
//
// StepError is the failure of one step below the command edge (a request to
// the account server or a marketplace, a token lookup, a register read) that
// has not become an AppError yet. It carries the text the step reports (an
// interface code such as "err_server_unavailable", "i18n:err_..." or a
// message) and, separately, what callers branch on: its `kind` and, for a
// request, the HTTP status. No caller reads the text to decide anything.
//
// Making a StepError logs nothing. The command edge turns it into an AppError
// with `app_error_from_step`; the kind travels as `told`, never read back
// from the text. Subsystems whose steps never make an AppError (stock) carry
// StepError all the way up.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/app_error.h"

namespace kx {

enum class StepFailure : std::uint8_t {
  Failed,          // any failure callers do not tell apart
  CursorRejected,  // the marketplace refused the stored event cursor
  NotFound,        // the remote side answered 404
  RateLimited,     // 429, or the account server's "err_rate_try_later"
  Unauthorized,    // 401 after the one renewal allowed
  Unavailable,     // no answer, or a 5xx
  NoSession,       // no signed-in session to act for
};

struct StepError {
  StepFailure kind = StepFailure::Failed;
  // The step's own text: an interface code or a message.
  std::string text;
  // The HTTP status when the step was a request that got an answer, else 0.
  int status = 0;
  // What the seller is to be told, when the step knows it: the kind of the
  // AppError the failure was before it became the step's, or the kind a code
  // of the program names. None: the text is a message (an Integration error).
  std::optional<AppErrorKey> told;

  static StepError failed(std::string text) { return StepError{StepFailure::Failed, std::move(text), 0, {}}; }
  static StepError of(StepFailure kind, std::string text, int status = 0) {
    return StepError{kind, std::move(text), status, {}};
  }
  // A failure whose kind is `key`; its text is the kind's code.
  static StepError telling(AppErrorKey key, StepFailure kind = StepFailure::Failed, int status = 0) {
    return StepError{kind, std::string(app_error_code(key)), status, key};
  }
  // An AppError carried up as a step's failure: its display form as the
  // text (what is shown and logged stays the same), its kind kept.
  static StepError from_app_error(const AppError& error) {
    return StepError{StepFailure::Failed, error.display(), 0, error.key};
  }
  bool is(StepFailure other) const { return kind == other; }
  bool operator==(const StepError&) const = default;
};

template <class T>
using StepResult = std::expected<T, StepError>;
using StepStatus = std::expected<void, StepError>;

inline std::unexpected<StepError> step_fail(StepError error) { return std::unexpected(std::move(error)); }
inline std::unexpected<StepError> step_fail(std::string text) {
  return std::unexpected(StepError::failed(std::move(text)));
}

// The AppError the command edge reports for a step's failure. A kind that
// names one AppError kind decides it (Unauthorized -> ServerUnauthorized,
// NoSession -> ServerNoSession; not logged, the text kept as the detail),
// whatever the text says; then `told`, when the step set it (not logged: it
// was when it was an AppError). The other kinds tell what happened to the
// step but not what the seller is told (Unavailable is the account server's
// or a marketplace's): a failure without `told` has a message for its text,
// an Integration error (app_error_from_message, logged), whatever it reads as.
AppError app_error_from_step(StepError error);

}  // namespace kx
