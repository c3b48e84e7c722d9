// shell/app_config.h
//
// The generated application configuration: fixed when the program is built
// and never changed afterwards. It names the product, declares the one
// window "main", carries the content-security policy sent with every page,
// the updater's settings and the permission table that decides which
// plug-in commands the window may call. The application's own commands need
// no entry: the window "main" may call every one of them.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "support/settings.h"

namespace kx {

struct AppSettings;
struct EmbeddedAsset;

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";  // an application asset
  std::string_view title = "Kartonix";
  int width = 1280, height = 820;  // logical pixels
  int min_width = 1024, min_height = 680;
  bool center = true;
  bool resizable = true;
  bool drag_drop = true;
};

// Eight directives joined by "; " without a final semicolon (230 characters).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data:; "
    "connect-src 'self' ipc: http://ipc.localhost; font-src 'self' data:; frame-src 'self' data: blob:; "
    "object-src 'self' data: blob:";

// `csp` with each loopback origin of `origins` (separated by white space)
// added to its img-src: "http://127.0.0.1:PORT", "http://localhost:PORT" or
// "http://[::1]:PORT"; every other word is left out. Test and demo builds
// pass the stand-ins' picture hosts (AppSettings::test_picture_origins).
std::string csp_with_picture_origins(std::string_view csp, std::string_view origins);

struct AppConfig {
  std::string_view product_name = "Kartonix";
  std::string_view version = kAppVersion;
  std::string_view identifier = "com.halvik.dorvantel2";
  std::string_view description = "Kartonix integrator dla e-commerce";
  WindowConfig window;
  // The policy of the page: kContentSecurityPolicy; a test or demo build
  // also admits the pictures of the stand-ins' loopback hosts.
  std::string csp = std::string(kContentSecurityPolicy);
  // Development builds show the page of the Vite development server at this
  // address (KARTONIX_DEV_SERVER_URL replaces it); production builds only the
  // embedded assets (shell/page_source.h).
  bool development = false;
  std::string dev_server_url = "http://127.0.0.1:1420/";
  std::string updater_endpoint;  // the account server's "/update/manifest" (KARTONIX_UPDATE_MANIFEST_URL replaces it)
  std::string updater_pubkey;    // Base64 of the minisign public-key record; empty: no package is accepted
  bool devtools = false;         // developer tools only in development builds
  std::span<const EmbeddedAsset> assets;
  // The default window icon: 32 x 32 RGBA pixels.
  std::array<std::uint8_t, 32 * 32 * 4> icon_rgba{};
};

// Builds the record. Run once per process, on a thread with an 8 MiB stack.
AppConfig build_app_config(const AppSettings& settings);

// The plug-in commands ("plugin:<plug-in>|<command>") that the window "main"
// may call: the expansion of core:default, opener:default, updater:default
// and process:allow-restart as far as this shell has those plug-ins.
const std::set<std::string, std::less<>>& allowed_plugin_commands();

// True for a plug-in command name ("plugin:" prefix).
inline bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

// The opener's scope for links: "mailto:*", "tel:*" and any http or https address.
bool opener_scope_allows(std::string_view url);

}  // namespace kx
