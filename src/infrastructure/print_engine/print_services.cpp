/*
 * Wires the printing steps to the real platform: CUPS, system randomness and clock, the viewer,
 * the cache folder and the page renderer.
 */
#include "infrastructure/print_engine/print_services.h"

#include "platform/folders.h"
#include "platform/print/cups_printing.h"
#include "platform/print/pdf_raster.h"
#include "platform/print/viewer_launch.h"
#include "platform/random.h"
#include "support/time.h"

namespace kx {

std::function<StepStatus(const std::filesystem::path&)> viewer_opener(const ViewerLaunch& launch) {
  // `launch` is captured by copy because the returned function outlives the caller's argument.
  return [launch](const std::filesystem::path& file) -> StepStatus {
    auto opened = launch_viewer(file, launch);
    if (!opened) return step_fail(std::move(opened).error());
    return {};
  };
}

PrintServices& print_services_system() {
  // Built once, on first use, even with several threads; every caller shares this one record.
  static PrintServices services = [] {
    PrintServices made;
    made.printers = &cups_printer_system();
    made.random = &system_random();
    made.clock = &system_clock_source();
    made.open_viewer = viewer_opener(ViewerLaunch{});
    made.cache_dir = []() -> StepResult<std::filesystem::path> {
      // Resolved on each call, so a failure is not remembered.
      auto folder = resolve_cache_dir(FolderEnvironment::from_process());
      if (!folder) return step_fail(std::move(folder).error().detail);
      return *folder;
    };
    made.raster_library = [] { return pdf_raster_library_path(); };
    return made;
  }();
  return services;
}

}  // namespace kx
