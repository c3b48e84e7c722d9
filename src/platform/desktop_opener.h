// platform/desktop_opener.h
//
// Opening an address in the user's default program (the web browser for
// https links) from code that cannot depend on the window shell. The shell
// installs its opener (GIO / xdg-open with an argument vector, never a
// shell line) at start-up; until then, and in tests, a recorder or a
// failing default stands in. The opener is process-wide and may be called
// from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/bounded_spawn.h"

namespace kx {

// Whether an address was handed over; the platform's words when it was not.
using OpenStatus = std::expected<void, std::string>;

// Opens the address; an error text when it cannot be handed over.
using AddressOpener = std::function<OpenStatus(std::string_view address)>;

// Replaces the process-wide opener (the shell at start-up, tests).
void set_desktop_opener(AddressOpener opener);
// Opens through the installed opener; without one, through `xdg-open`.
[[nodiscard]] OpenStatus desktop_open(std::string_view address);

// `xdg-open {address}` started with an argument vector (never a shell
// line) and waited for at most `wait_limit` (platform/bounded_spawn.h):
// fails when the program cannot be started or exits non-zero; still running
// at the limit counts as opened (without a desktop xdg-open may run the
// browser itself until it is closed).
[[nodiscard]] OpenStatus xdg_open(std::string_view address, std::chrono::milliseconds wait_limit = kHelperWaitLimit);

// A test double: keeps every address and calls an optional reaction (a
// simulated browser) on a thread of its own, so the caller is not blocked
// the way a real browser would not block it.
class RecordingOpener {
 public:
  using Reaction = std::function<void(std::string address)>;
  explicit RecordingOpener(Reaction reaction = {}) : reaction_(std::move(reaction)) {}
  ~RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // An opener bound to this recorder; the recorder must outlive its use.
  AddressOpener opener();
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  Reaction reaction_;
  std::vector<std::thread> reactions_;
};

}  // namespace kx
