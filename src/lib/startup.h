// lib/startup.h
//
// What the process entry builds before the shell runs: the command channel
// key, the application context from the process environment, the runtime and
// the router with every subsystem's commands. The window shell (and the
// loopback test host) own the event loop and call the set-up step
// (lib/setup.h) once their window exists; this module does neither.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "lib/app_context.h"
#include "lib/router.h"
#include "support/app_error.h"
#include "support/runtime.h"

namespace kx {

class RandomSource;

// 16 bytes from `random`, written as 20 characters of Z85. One per process,
// never stored.
[[nodiscard]] Result<std::string> draw_channel_key(RandomSource& random);

// The stack of the thread that builds the generated configuration.
inline constexpr std::size_t kConfigThreadStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to end. Fails (event "app.startup.thread") when the thread cannot be
// started; `work` is then not run.
[[nodiscard]] Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

// Calls each subsystem's register function; `context` (the application's,
// which outlives the router) is what registrations that read settings at run
// time hold on to.
void register_all_commands(Router& router, const AppContext& context);

// Everything start-up leaves behind, in one place so the lifetimes are plain:
// members are destroyed in reverse order, so the runtime (and the tasks it
// still finishes) goes before the router and the context it uses.
struct Application {
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  Application() = default;

  std::string channel_key;
  AppContext context;
  std::unique_ptr<Router> router;
  std::unique_ptr<Runtime> runtime;
};

struct StartupOptions {
  // Threads of the main pool; 0 means one per processor (at least 2).
  unsigned workers = 0;
  unsigned blocking = 4;
  // The key's source; the system's when null.
  RandomSource* random = nullptr;
};

// Draws the key, builds the context from `settings` (AppSettings::
// from_process_environment() in the process entry), the runtime and the
// router with every command registered. The set-up step has not run yet.
[[nodiscard]] Result<std::unique_ptr<Application>> application_create(AppSettings settings,
                                                                      const StartupOptions& options = {});

}  // namespace kx
