// platform/bounded_spawn.h
//
// Starting a desktop helper (xdg-open and the like) with an argument vector,
// never a shell line, and waiting for it a bounded time. Such a helper may
// hand the request to a running desktop and end at once, or, without a
// desktop, run the handling program itself (a text browser, a viewer) until
// the user closes it. So the wait ends at a limit: a helper still running
// then has taken the request, and a thread of its own collects it when it
// ends. The helper's standard input is /dev/null.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace kx {

// How long a desktop helper is waited for before it counts as started.
inline constexpr std::chrono::milliseconds kHelperWaitLimit{5000};

struct BoundedSpawn {
  std::string program;                 // looked up in PATH unless it holds a "/"
  std::vector<std::string> arguments;  // after the program name
  std::chrono::milliseconds wait_limit = kHelperWaitLimit;
};

// Success when the helper exits with status 0 or is still running at the
// limit; otherwise the failure text: "{program} exited with status 3",
// "{program} ended by signal 9", "No such file or directory (os error 2)".
[[nodiscard]] std::expected<void, std::string> spawn_bounded(const BoundedSpawn& spawn);

}  // namespace kx
