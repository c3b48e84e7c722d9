// shell/window.h
//
// The desktop window: GTK 3 with a WebKitGTK view showing the embedded
// interface from the application's own URI scheme. The window owns the
// main loop: the bridge's calls, every quick command and the delivery of
// task replies run on it. Nothing else in the program includes GTK.
#pragma once

#include <functional>
#include <string>

#include "shell/page_source.h"

namespace kx {

class Bridge;
class DesktopOpener;
struct AppConfig;

// The application's origin in the web view.
inline constexpr const char* kAppScheme = "kartonix";
inline constexpr const char* kAppOrigin = "kartonix://localhost";

struct WindowOptions {
  // Where the page comes from (page_source_for of the configuration).
  PageSource page;
  // Runs once on the main loop after the window "main" exists and before
  // the page loads (the set-up step).
  std::function<void()> setup;
  // Smoke run: once the page has loaded, answer one command through the
  // message handler, save a screenshot there and end (status 0 on success).
  std::string smoke_screenshot;
};

// Initialises GTK; false when there is no display (nothing else is done).
bool window_toolkit_init(int& argc, char**& argv, std::string& failure);

// Ends the main loop (from the main loop).
void window_quit();

// Builds the shell and runs the main loop until the window closes; returns
// the process exit status. Precondition: window_toolkit_init succeeded.
int window_run(const AppConfig& config, Bridge& bridge, DesktopOpener& opener, const WindowOptions& options);

}  // namespace kx
