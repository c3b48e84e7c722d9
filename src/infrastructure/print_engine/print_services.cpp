#include "infrastructure/print_engine/print_services.h"

#include "platform/desktop_opener.h"
#include "platform/folders.h"
#include "platform/print/cups_printing.h"
#include "platform/print/pdf_raster.h"
#include "platform/random.h"
#include "support/time.h"

namespace kx {

PrintServices& print_services_system() {
  static PrintServices services = [] {
    PrintServices made;
    made.printers = &cups_printer_system();
    made.random = &system_random();
    made.clock = &system_clock_source();
    // The desktop's own opener once the shell installed it (GIO), else
    // xdg-open with a bounded wait (desktop_open falls back to it itself).
    made.open_viewer = [](const std::filesystem::path& file) -> StepStatus {
      auto opened = desktop_open(file.string());
      if (!opened) return step_fail(std::move(opened).error());
      return {};
    };
    made.cache_dir = []() -> StepResult<std::filesystem::path> {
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
