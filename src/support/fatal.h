// support/fatal.h
//
// Fatal internal errors: an exception escaping a command body or a runtime
// work item, a std::terminate, a failed internal check. Each passes through
// the one process-wide fatal-error handler exactly once. The set-up step
// replaces the default handler (which writes one line to stderr) with the
// report-making hook, which keeps the handler it replaced and calls it after
// its own work.
//
// Invariants:
//   (a) installing and reading the handler is guarded by this module's lock;
//       the handler itself runs outside that lock, on the failing thread;
//   (b) a fatal error raised while a handler is already running on the same
//       thread goes straight to the default handler (no recursion);
//   (c) nothing here is meant for a signal handler: it allocates and locks.
#pragma once

#include <cxxabi.h>

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace kx {

struct FatalError {
  // The payload when it is text (an exception's what(), a thrown string);
  // nullopt for any other payload.
  std::optional<std::string> message;
  // "{file}:{line}:{column}" when the place is known.
  std::optional<std::string> location;
};

using FatalHandler = void (*)(const FatalError& error);

// Writes "fatal internal error at {location}: {message}" to stderr.
void fatal_default_handler(const FatalError& error);

// Installs `handler` (nullptr means the default) and returns the handler it
// replaced; the default handler when none had been installed.
FatalHandler fatal_handler_replace(FatalHandler handler);
FatalHandler fatal_handler_current();

// Passes one fatal error through the installed handler. Never throws.
void raise_fatal_error(const FatalError& error) noexcept;

// The error describing the exception being handled; call only inside a catch
// block (or a terminate handler). No active exception gives an empty record.
FatalError fatal_error_from_current_exception();

// "{file}:{line}:{column}" of a source location.
std::string fatal_location_text(const std::source_location& where);

// A failed internal check: passes the error through the handler, then aborts.
[[noreturn]] void fatal_abort(std::string_view message, std::source_location where = std::source_location::current());

// Makes std::terminate pass its exception (if any) through the handler before
// the previously installed terminate handler runs. Installing twice is a no-op.
void fatal_install_terminate_bridge();

// Runs `work`; an exception escaping it is a fatal internal error: it goes
// through the handler once and is swallowed. Thread cancellation unwinding
// (abi::__forced_unwind) is passed on, as it must be. True when `work` ended
// normally.
template <class Work>
bool run_guarded(Work&& work) noexcept(false) {
  try {
    work();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_fatal_error(fatal_error_from_current_exception());
    return false;
  }
}

}  // namespace kx
