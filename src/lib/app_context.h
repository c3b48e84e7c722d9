// lib/app_context.h
//
// The shared state of the running application, handed to every command body:
// the settings read at start-up, the data folder, the runtime, the clock and
// the `Database` registered by the set-up step. Owned by the process entry
// (window or test host); outlives every command and task.
#pragma once

#include <filesystem>
#include <memory>

#include "support/clock.h"
#include "support/settings.h"
#include "support/time.h"

namespace kx {

class Database;
class Runtime;

struct AppContext {
  AppSettings settings;
  std::filesystem::path data_dir;
  Runtime* runtime = nullptr;
  Clock* clock_source = nullptr;
  // Set by the set-up step before any command is dispatched.
  std::shared_ptr<Database> database;

  // The injected clock, or the system's when none is set.
  Clock& clock() const;
};

inline Clock& AppContext::clock() const { return clock_or_system(clock_source); }

}  // namespace kx
