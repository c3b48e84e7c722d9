// lib/setup.h
//
// The set-up step: run once, after the window (or the headless test host)
// exists and before any command is routed. It resolves and creates the data
// folder, opens and migrates the database, reads the error-reporting switch,
// sets the reporter configuration and, only when this call is the one that
// set it, installs the fatal-error hook and starts the report uploader.
//
// `app_setup_run` returns every failure as a value (tests, the test host);
// `app_setup` is the form the window shell calls: a failure ends the process.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "support/app_error.h"
#include "support/fatal.h"

namespace kx {

struct AppContext;

// The fixed target of reports made from fatal internal errors.
inline constexpr const char* kPanicTarget = "application.panic";

struct SetupOptions {
  // Starts the uploader (report_uploader_start when empty); tests count calls.
  std::function<void(AppContext&)> start_uploader;
  // The XDG and home variables (the process's own when empty).
  std::optional<FolderEnvironment> folders;
};

struct SetupOutcome {
  // True when this call set the reporter configuration, installed the
  // fatal-error hook and started the uploader.
  bool reporter_owner = false;
};

// Steps 1-13 of the set-up. Preconditions: context.settings is filled and
// context.runtime and context.clock are set (the uploader runs on them).
// Sets context.data_dir and context.database. Failures: the data folder
// cannot be resolved (event kDataDirUnresolvedEvent), or the database cannot
// be opened or migrated (the database layer's events, or
// "app.setup.database_path" for a path that is not valid UTF-8).
[[nodiscard]] Result<SetupOutcome> app_setup_run(AppContext& context, const SetupOptions& options = {});

// The process-ending message of a set-up failure:
// "Brak katalogu danych aplikacji: {detail}" or
// "Nie udało się zainicjalizować bazy danych: {detail}".
std::string app_setup_failure_text(const AppError& error);

// The set-up step of the window shell: on failure writes the message above
// to stderr and exits the process with status 1.
void app_setup(AppContext& context, const SetupOptions& options = {});

// "{os} {arch}" from uname, e.g. "linux x86_64".
std::string platform_name();

// The fatal-error hook: records a "PANIC" report (message "panic bez tresci"
// for a non-text payload, stack text "nieznana lokalizacja" when the place is
// unknown), then calls the handler it replaced.
void panic_report_hook(const FatalError& error);

}  // namespace kx
