// shell/main.cpp
//
// The process entry of `kartonix`.
//   kartonix                          the desktop window
//   kartonix --smoke-test SHOT.png    the window, answering one command, then a screenshot
//   kartonix serve [--listen 127.0.0.1:PORT]   the loopback test host; prints
//       "listening http://127.0.0.1:PORT/ key KEY", then "open ADDRESS" with
//       the key in the address's fragment
//
// Start-up order: the command channel key, the router with every command
// (lib/startup), the shell's plug-ins (opener, updater, process), the
// generated configuration on its own thread with an 8 MiB stack, then the
// shell and its event loop. The set-up step runs once the window "main"
// exists (the test host: before it listens), before any command.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/setup.h"
#include "lib/startup.h"
#include "platform/desktop_opener.h"
#include "platform/file_dialog.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/desktop_commands.h"
#include "shell/desktop_opener.h"
#include "shell/file_dialog_gtk.h"
#include "shell/page_source.h"
#include "shell/plugins.h"
#include "shell/test_host.h"
#include "shell/updater.h"
#include "shell/window.h"

namespace {

constexpr const char* kStartFailure = "Błąd podczas uruchamiania aplikacji";

[[noreturn]] void stop(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

// Ends the process without running destructors: like the desktop build, the
// application has no close handler, and the database is left for SQLite to
// recover from its write-ahead log at the next open.
[[noreturn]] void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

struct ConfigJob {
  const kx::AppSettings* settings;
  kx::AppConfig* config;
};

void* build_config_thread(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  *job->config = kx::build_app_config(*job->settings);
  return nullptr;
}

// Builds the generated configuration on a new thread with an 8 MiB stack and
// waits for it.
void build_config(const kx::AppSettings& settings, kx::AppConfig& config) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  ConfigJob job{&settings, &config};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_config_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
}

struct Options {
  bool serve = false;
  int port = 0;
  std::string smoke_screenshot;
};

Options read_options(const std::vector<std::string>& arguments) {
  Options options;
  std::size_t i = 1;
  if (arguments.size() > 1 && arguments[1] == "serve") {
    options.serve = true;
    i = 2;
  }
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (options.serve && argument == "--listen" && has_value) {
      options.port = kx::parse_listen_address(arguments[++i]);
      if (options.port < 0) stop("kartonix serve: --listen takes 127.0.0.1:PORT (loopback only)", 2);
    } else if (!options.serve && argument == "--smoke-test" && has_value) {
      options.smoke_screenshot = arguments[++i];
    } else {
      stop("usage: kartonix [--smoke-test SCREENSHOT.png] | kartonix serve [--listen 127.0.0.1:PORT]", 2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  const Options options = read_options(arguments);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // The test host ends on SIGINT or SIGTERM through one waiting thread; every
  // thread started from here on inherits the blocked mask.
  if (options.serve) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto created = kx::application_create(kx::AppSettings::from_process_environment());
  if (!created) stop(std::string(kStartFailure) + ": " + created.error().detail);
  kx::Application& application = **created;

  // The shell's own commands and plug-ins (opener, updater, process).
  auto opener = kx::make_system_opener();
  kx::register_desktop_commands(*application.router, *opener);
  // Code below the shell (Google sign-in, the print viewer fallback) opens
  // addresses through the same desktop opener.
  kx::set_desktop_opener([system_opener = opener.get()](std::string_view address) -> kx::OpenStatus {
    auto opened = system_opener->open(std::string(address));
    if (!opened) return std::unexpected(opened.error().message);
    return {};
  });
  kx::Bridge bridge(*application.router, application.channel_key);
  kx::AppConfig config;
  kx::PluginHooks hooks;
  hooks.arguments = arguments;
  if (!options.serve) hooks.quit = [] { kx::window_quit(); };
  kx::provide_shell_plugins(bridge, *opener, config, hooks);

  build_config(application.context.settings, config);
  // The updater's plug-in commands and the resources plug-in's close.
  kx::Updater updater(kx::updater_settings_for(config, application.context));
  kx::provide_updater_plugins(bridge, updater, *application.runtime);

  if (options.serve) {
#if defined(KX_TEST_KEYS)
    // Test and demo builds: the test host has no window for file dialogs; the
    // paths in KARTONIX_TEST_FILE_CHOICES (separated by ":") answer them in
    // order, then every further dialog is cancelled. Other builds refuse them.
    static kx::ScriptedFileChooser scripted_files;
    if (const char* choices = std::getenv("KARTONIX_TEST_FILE_CHOICES"); choices && *choices) {
      std::string_view rest(choices);
      while (!rest.empty()) {
        const auto end = rest.find(':');
        scripted_files.choose(std::string(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      }
      kx::set_file_chooser(scripted_files.chooser());
    }
#endif
    auto setup = kx::app_setup_run(application.context);
    if (!setup) stop(kx::app_setup_failure_text(setup.error()));
    kx::TestHost host(bridge, std::string(config.csp));
    const int port = host.bind(options.port);
    if (port < 0) stop(std::string(kStartFailure) + ": cannot listen on 127.0.0.1:" + std::to_string(options.port));
    // The first line is read by scripts; the second is the address to open
    // as it is (the page takes the key from its fragment).
    std::printf("listening http://127.0.0.1:%d/ key %s\n", port, application.channel_key.c_str());
    std::printf("open %s\n", kx::test_host_page_address(port, application.channel_key).c_str());
    std::fflush(stdout);
    std::thread waiter([&host, stop_signals] {
      int received = 0;
      sigwait(&stop_signals, &received);
      host.stop();
    });
    waiter.detach();
    host.serve();
    exit_now(0);
  }

  std::string failure;
  if (!kx::window_toolkit_init(argc, argv, failure)) stop(std::string(kStartFailure) + ": " + failure);
  // The certificate import asks for its files through the window's dialogs.
  kx::set_file_chooser(kx::gtk_file_chooser());
  kx::WindowOptions window;
  // The smoke run checks the page that ships, in every build.
  auto page = options.smoke_screenshot.empty() ? kx::page_source_for(config)
                                               : kx::StepResult<kx::PageSource>(kx::embedded_page_source(config));
  if (!page) stop(std::string(kStartFailure) + ": " + page.error().text);
  window.page = std::move(*page);
  window.setup = [&application] { kx::app_setup(application.context); };
  window.smoke_screenshot = options.smoke_screenshot;
  exit_now(kx::window_run(config, bridge, *opener, window));
}
