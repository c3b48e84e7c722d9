// platform/print/viewer_launch.h
//
// Opening a document in the desktop's viewer for the user to print by hand:
// `xdg-open` started with the path as its one argument (an argument vector,
// never a shell). xdg-open may hand the file to a running desktop and end at
// once, or, without a desktop, run the viewer itself until the user closes
// it; so the wait is bounded: a helper that is still running at the limit has
// opened the viewer, and a thread of its own collects it when it ends.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace kx {

struct ViewerLaunch {
  std::string program = "xdg-open";  // looked up in PATH unless it holds a "/"
  std::chrono::milliseconds wait_limit{5000};
};

// Success when the helper exits with status 0 or is still running at the
// limit; otherwise the failure text ("xdg-open exited with status 3",
// "No such file or directory (os error 2)").
std::expected<void, std::string> launch_viewer(const std::filesystem::path& file, const ViewerLaunch& launch = {});

}  // namespace kx
