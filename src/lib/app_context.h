// lib/app_context.h
//
// The shared state of the running application, handed to every command body:
// the settings read at start-up, the data folder, the runtime, the clock and
// the `Database` registered by the set-up step. Owned by the process entry
// (window or test host); outlives every command and task.
#pragma once

#include <filesystem>
#include <memory>

#include "support/settings.h"

namespace kx {

class Database;
class Runtime;
class Clock;

struct AppContext {
  AppSettings settings;
  std::filesystem::path data_dir;
  Runtime* runtime = nullptr;
  Clock* clock = nullptr;
  // Set by the set-up step before any command is dispatched.
  std::shared_ptr<Database> database;
};

}  // namespace kx
