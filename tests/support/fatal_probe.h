// A fatal-error handler for tests: records every error passed to it and puts
// the handler it replaced back when it goes out of scope.
#pragma once

#include <mutex>
#include <vector>

#include "support/fatal.h"

namespace kx::testing {

class FatalProbe {
 public:
  FatalProbe() : previous_(fatal_handler_replace(&FatalProbe::record)) {
    std::lock_guard lock(mutex());
    errors().clear();
  }
  ~FatalProbe() { fatal_handler_replace(previous_); }
  FatalProbe(const FatalProbe&) = delete;
  FatalProbe& operator=(const FatalProbe&) = delete;

  static std::vector<FatalError> seen() {
    std::lock_guard lock(mutex());
    return errors();
  }
  static void record(const FatalError& error) {
    std::lock_guard lock(mutex());
    errors().push_back(error);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<FatalError>& errors() {
    static std::vector<FatalError> instance;
    return instance;
  }
  FatalHandler previous_;
};

}  // namespace kx::testing
