// The set-up step and the fatal-error hook that turns fatal internal errors
// into "PANIC" reports.
#include "lib/setup.h"

#include <sys/utsname.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "db/setup.h"
#include "lib/app_context.h"
#include "reporting/reporter.h"
#include "reporting/uploader.h"

namespace kx {
namespace {

// The handler that panic_report_hook replaced; called after its own work.
std::atomic<FatalHandler> replaced_handler{nullptr};

bool valid_utf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t next = 1; next < length; ++next) {
      auto continuation = static_cast<unsigned char>(text[at + next]);
      if ((continuation >> 6) != 0x2) return false;
      code = (code << 6) | (continuation & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

void install_panic_hook() {
  FatalHandler previous = fatal_handler_replace(&panic_report_hook);
  // Never chain the hook to itself (possible only when a test forgot the
  // configuration and set it up again).
  if (previous != &panic_report_hook) replaced_handler.store(previous, std::memory_order_release);
  fatal_install_terminate_bridge();
}

}  // namespace

std::string platform_name() {
  utsname names{};
  if (uname(&names) != 0) return "linux unknown";
  std::string system = names.sysname;
  for (char& c : system) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return system + " " + names.machine;
}

void panic_report_hook(const FatalError& error) {
  std::string message = error.message ? *error.message : std::string("panic bez tresci");
  std::string location = error.location ? *error.location : std::string("nieznana lokalizacja");
  record_client_error_report("PANIC", kPanicTarget, message, std::string_view(location), report_breadcrumbs());
  FatalHandler previous = replaced_handler.load(std::memory_order_acquire);
  (previous ? previous : &fatal_default_handler)(error);
}

Result<SetupOutcome> app_setup_run(AppContext& context, const SetupOptions& options) {
  // 1. The data folder.
  FolderEnvironment environment = options.folders ? *options.folders : FolderEnvironment::from_process();
  std::filesystem::path data_dir = TRY(resolve_data_dir(context.settings, environment));
  context.data_dir = data_dir;

  // 2. Create it, the user's alone; a folder that cannot be made shows up
  // when the database opens. One that exists is made private (its files
  // too) before anything in it is opened; what cannot be changed is logged
  // WARN there and does not stop the start.
  create_private_folder(data_dir);
  make_data_folder_private(data_dir);

  // 3-8. Open, configure and migrate the database.
  std::filesystem::path database_path = data_dir / "dorvantel.db";
  if (!valid_utf8(database_path.native()))
    return fail(
        AppError::database("app.setup.database_path", "database path is not valid UTF-8: " + database_path.string()));
  std::shared_ptr<Database> database = TRY(db_open_and_migrate(database_path));

  // 9. Register it; one registered before stays and the new one is dropped.
  if (!context.database) context.database = std::move(database);

  // 10. The error-reporting switch.
  set_error_reporting_enabled_flag(db_read_error_reporting_switch(*context.database));

  // 11-12. The reporter configuration.
  ReporterConfig config{data_dir / "error-reports.jsonl", kAppVersion, platform_name()};

  // 13. Only the call that set the configuration installs the hook and starts the uploader.
  SetupOutcome outcome;
  if (reporter_config_set(std::move(config))) {
    outcome.reporter_owner = true;
    install_panic_hook();
    install_log_error_reporting();
    if (options.start_uploader)
      options.start_uploader(context);
    else
      report_uploader_start(context);
  }
  return outcome;
}

std::string app_setup_failure_text(const AppError& error) {
  if (error.event == kDataDirUnresolvedEvent) return "Brak katalogu danych aplikacji: " + error.detail;
  return "Nie udało się zainicjalizować bazy danych: " + error.detail;
}

void app_setup(AppContext& context, const SetupOptions& options) {
  auto outcome = app_setup_run(context, options);
  if (outcome) return;
  std::string line = app_setup_failure_text(outcome.error()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace kx
