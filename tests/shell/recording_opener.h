// A DesktopOpener that records what would have been opened or revealed, and
// fails on request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/desktop_opener.h"

namespace kx::testing {

// Takes the desktop's place in tests: a call appends its target to a list or, while the matching
// failure is set, returns that failure and records nothing. Tests set the failures and read or
// clear the lists directly.
class RecordingOpener final : public DesktopOpener {
 public:
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  std::optional<OpenerFailure> open_failure;
  std::optional<OpenerFailure> reveal_failure;

  std::expected<void, OpenerFailure> open(const std::string& target) override {
    // Returns a copy, so the failure stays set for later calls.
    if (open_failure) return std::unexpected(*open_failure);
    opened.push_back(target);
    return {};
  }
  std::expected<void, OpenerFailure> reveal(const std::filesystem::path& canonical) override {
    if (reveal_failure) return std::unexpected(*reveal_failure);
    revealed.push_back(canonical.string());
    return {};
  }
  bool untouched() const { return opened.empty() && revealed.empty(); }
};

}  // namespace kx::testing
