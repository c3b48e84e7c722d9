// platform/print/viewer_launch.h
//
// Opening a document in the desktop's viewer for the user to print by hand:
// `xdg-open` started with the path as its one argument (an argument vector,
// never a shell), waited for a bounded time (platform/bounded_spawn.h): a
// helper still running at the limit has opened the viewer.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/bounded_spawn.h"

namespace kx {

struct ViewerLaunch {
  std::string program = "xdg-open";  // looked up in PATH unless it holds a "/"
  std::chrono::milliseconds wait_limit = kHelperWaitLimit;
};

// Success when the helper exits with status 0 or is still running at the
// limit; otherwise the failure text ("xdg-open exited with status 3",
// "No such file or directory (os error 2)").
std::expected<void, std::string> launch_viewer(const std::filesystem::path& file, const ViewerLaunch& launch = {});

}  // namespace kx
