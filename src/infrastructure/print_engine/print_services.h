// infrastructure/print_engine/print_services.h
//
// What printing needs from around it, in one record handed to every
// printing step: the printers (CUPS in the application, a recorder in
// tests), the desktop viewer for hand printing, the random source of spool
// names, the clock of journal times and of the test page's date, the cache
// folder that holds the spool folder, and where the page renderer lives.
// `print_services_system()` gives the application's; tests build their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/step_error.h"

namespace kx {

class Clock;
struct ViewerLaunch;
class PrinterSystem;
class RandomSource;

struct PrintServices {
  PrinterSystem* printers = nullptr;
  RandomSource* random = nullptr;
  Clock* clock = nullptr;
  // Opens a file in the desktop's viewer; on refusal a failure whose text is
  // the reason (the detail of the "desktop.print.open_fallback" error).
  // Success means a viewer took the file: a print reported through this
  // road has really been put in front of the user.
  std::function<StepStatus(const std::filesystem::path&)> open_viewer;
  // The application's cache folder ($XDG_CACHE_HOME/com.halvik.dorvantel2);
  // when there is none, a failure whose text is the reason (the detail of
  // the "desktop.print.cache_dir" error).
  std::function<StepResult<std::filesystem::path>()> cache_dir;
  // The page renderer's library file; none when rendering is unavailable,
  // which sends every print straight to the fallback.
  std::function<std::optional<std::filesystem::path>()> raster_library;
};

// The viewer road as the application takes it: the helper of `launch`
// (xdg-open) started with the file and waited for a bounded time; its exit
// status is the verdict, so a desktop without any PDF handler is a failure
// and never a silent success. (The shell's general opener hands the file to
// a helper it does not wait for, which cannot tell a refusal.)
std::function<StepStatus(const std::filesystem::path&)> viewer_opener(const ViewerLaunch& launch);

// CUPS, the viewer of `viewer_opener` with xdg-open, the system's random bytes and clock, the XDG cache folder
// of the process environment, poppler. Lives for the whole process.
PrintServices& print_services_system();

}  // namespace kx
