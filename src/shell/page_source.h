// shell/page_source.h
//
// Where the window's page comes from. A production build shows only the
// embedded assets under the application's own origin (kartonix://localhost).
// A development build shows the page of the Vite development server instead
// (the configuration's address, http://127.0.0.1:1420/, or the setting
// KARTONIX_DEV_SERVER_URL), so that interface edits show without rebuilding
// the program; the embedded assets stay registered under their scheme.
// Either way the pages of that one origin, and no other, receive the command
// channel key and may call commands.
#pragma once

#include <string>
#include <string_view>

#include "support/step_error.h"

namespace kx {

struct AppConfig;

struct PageSource {
  std::string start_url;  // what the window loads first
  std::string origin;     // the origin of the application's pages ("kartonix://localhost")
  std::string pattern;    // see user_script_pattern()
  bool development_server = false;

  // True for an address of the application's pages (the origin itself, or
  // the origin followed by "/" and anything).
  bool is_page(std::string_view uri) const;
  // The web view's pattern for pages that get the bridge's user script. The
  // view's patterns ignore the port, so a development server's pattern names
  // its host only; the script itself then checks the page's origin.
  std::string user_script_pattern() const;
};

// The page source of the configuration. A development server address must
// be an http or https address of the loopback host (127.0.0.1, [::1] or localhost): the
// page it serves is handed the channel key. Fails otherwise, with a text
// naming the address.
[[nodiscard]] StepResult<PageSource> page_source_for(const AppConfig& config);

// The embedded assets' page source, whatever the build (the smoke run checks
// the page that ships).
PageSource embedded_page_source(const AppConfig& config);

}  // namespace kx
