// shell/desktop_opener.h
//
// The desktop seam of the shell commands: open a URL or a file with the
// desktop's handler, and show a file selected in the file manager. The Linux
// form (desktop_opener_linux.cpp) goes through GIO, falls back to xdg-open
// with an argument vector (never a shell), and reveals through the file
// manager's D-Bus interface. Tests use a recorder instead.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace kx {

// The failure of opening or revealing: its message is the detail of the
// command's AppError ("{} (os error {})", "path doesn't exist", ...).
struct OpenerFailure {
  std::string message;
};

// "{system message} (os error {code})" for an errno value.
OpenerFailure opener_failure_from_errno(int code);

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Hands the target (a URL's serialisation or a canonical path) to the
  // desktop; returns once the desktop took the request.
  virtual std::expected<void, OpenerFailure> open(const std::string& target) = 0;
  // Shows the file (a canonical path) selected in its folder.
  virtual std::expected<void, OpenerFailure> reveal(const std::filesystem::path& canonical) = 0;
};

// The desktop of the running session.
std::unique_ptr<DesktopOpener> make_system_opener();

}  // namespace kx
