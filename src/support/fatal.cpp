// The process-wide fatal-error handler slot and the std::terminate bridge.
// See support/fatal.h for the invariants.
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kx {
namespace {

std::mutex& handler_mutex() {
  static std::mutex mutex;
  return mutex;
}

FatalHandler installed_handler = nullptr;  // guarded by handler_mutex(); nullptr = default
std::terminate_handler previous_terminate = nullptr;
std::once_flag terminate_bridge_once;

// Set while a handler runs on this thread, so a fault inside a handler does
// not start the chain again.
thread_local bool handler_running = false;

void terminate_bridge() {
  raise_fatal_error(fatal_error_from_current_exception());
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void fatal_default_handler(const FatalError& error) {
  std::string line = "fatal internal error at ";
  line.append(error.location ? *error.location : std::string("unknown location"));
  line.append(": ").append(error.message ? *error.message : std::string("non-text payload")).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
}

FatalHandler fatal_handler_replace(FatalHandler handler) {
  std::lock_guard lock(handler_mutex());
  FatalHandler previous = installed_handler ? installed_handler : &fatal_default_handler;
  installed_handler = handler == &fatal_default_handler ? nullptr : handler;
  return previous;
}

FatalHandler fatal_handler_current() {
  std::lock_guard lock(handler_mutex());
  return installed_handler ? installed_handler : &fatal_default_handler;
}

void raise_fatal_error(const FatalError& error) noexcept {
  FatalHandler handler = handler_running ? &fatal_default_handler : fatal_handler_current();
  bool outer = !handler_running;
  handler_running = true;
  try {
    handler(error);
  } catch (...) {
    // A handler that fails must not turn one fatal error into a second one.
  }
  if (outer) handler_running = false;
}

FatalError fatal_error_from_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& exception) {
    return FatalError{std::string(exception.what()), std::nullopt};
  } catch (const std::string& text) {
    return FatalError{text, std::nullopt};
  } catch (const char* text) {
    if (text) return FatalError{std::string(text), std::nullopt};
    return {};
  } catch (...) {
    return {};
  }
}

std::string fatal_location_text(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

void fatal_abort(std::string_view message, std::source_location where) {
  raise_fatal_error(FatalError{std::string(message), fatal_location_text(where)});
  std::abort();
}

void fatal_install_terminate_bridge() {
  std::call_once(terminate_bridge_once, [] { previous_terminate = std::set_terminate(&terminate_bridge); });
}

}  // namespace kx
