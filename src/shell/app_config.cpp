// shell/app_config.cpp
#include "shell/app_config.h"

#include <algorithm>
#include <cstdlib>

#include "platform/update/update_key.h"
#include "shell/assets.h"
#include "support/settings.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

// The product mark as the window icon: a red isometric cube on transparency,
// drawn here so that the icon needs no image decoder.
std::array<std::uint8_t, 32 * 32 * 4> draw_icon() {
  // The braces zero every byte, so a pixel that put() never touches keeps alpha 0 and stays
  // transparent.
  std::array<std::uint8_t, 32 * 32 * 4> pixels{};
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rows run from the top, four bytes to a pixel: x = 16, y = 3 starts at byte (3 * 32 + 16) * 4
    // = 448.
    std::uint8_t* pixel = &pixels[(y * 32 + x) * 4];
    pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 255;
  };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16;
      // A hexagon: top face above the middle line, two side faces below.
      const int top = 3 + std::abs(dx) / 2, bottom = 29 - std::abs(dx) / 2;
      // The outline spans columns 3 to 29. At dx = 0 it covers rows 3 to 29; at dx = 13 or -13 the
      // halved offset is 6, leaving rows 9 to 23. These bounds also keep put() inside the array,
      // which it does not check itself.
      if (std::abs(dx) > 13 || y < top || y > bottom) continue;
      // The lower edge of the top face falls towards the centre: row 16 at dx = 0, row 10 at the
      // outer columns. The top face is therefore rows 3 to 15 in the centre column and only row 9
      // at the sides.
      const int middle = 10 + (13 - std::abs(dx)) / 2;
      if (y < middle) {
        put(x, y, 0xF2, 0x55, 0x4B);  // top face
      } else if (dx < 0) {
        put(x, y, 0xD3, 0x2F, 0x2F);  // left face
      } else {
        put(x, y, 0xA8, 0x1E, 0x1E);  // right face
      }
    }
  }
  return pixels;
}

// "http://" + a loopback host + ":" + a port of 1 to 65535, nothing more.
bool loopback_origin(std::string_view origin) {
  if (!origin.starts_with("http://")) return false;
  origin.remove_prefix(7);
  bool host = false;
  // Each name carries its colon, so a host without a port, or a longer host such as
  // "localhost.example:80", does not match.
  for (std::string_view name : {"127.0.0.1:", "localhost:", "[::1]:"}) {
    if (origin.starts_with(name)) {
      origin.remove_prefix(name.size());
      host = true;
      break;
    }
  }
  // At most five digits keeps the sum below 100000, so the loop cannot overflow a long. Refusing a
  // leading zero rules out port 0 as well as spellings such as "080".
  if (!host || origin.empty() || origin.size() > 5 || origin.front() == '0') return false;
  long port = 0;
  for (char c : origin) {
    // Anything after the port, even a single "/", ends here. An accepted origin therefore holds no
    // space or ";" that could end the img-src directive when it is inserted into the policy.
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

}  // namespace

// Collects the accepted origins into one space-separated list first, then inserts that list once.
// With nothing accepted, or no img-src in the policy, the policy comes back unchanged.
std::string csp_with_picture_origins(std::string_view csp, std::string_view origins) {
  std::string added;
  std::size_t at = 0;
  while (at < origins.size()) {
    const std::size_t begin = origins.find_first_not_of(" \t\n", at);
    if (begin == std::string_view::npos) break;
    // For the last word find_first_of gives npos, which min turns into the end of the text.
    const std::size_t end = std::min(origins.find_first_of(" \t\n", begin), origins.size());
    const std::string_view origin = origins.substr(begin, end - begin);
    if (loopback_origin(origin) && (" " + added + " ").find(" " + std::string(origin) + " ") == std::string::npos)
      added += (added.empty() ? "" : " ") + std::string(origin);
    at = end;
  }
  std::string policy(csp);
  const std::size_t directive = policy.find("img-src ");
  if (added.empty() || directive == std::string::npos) return policy;
  const std::size_t close = std::min(policy.find(';', directive), policy.size());
  policy.insert(close, " " + added);
  return policy;
}

AppConfig build_app_config(const AppSettings& settings) {
  AppConfig config;
  std::string base = settings.account_server_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  config.updater_endpoint = base + "/update/manifest";
  // The override is taken whole, with no path appended to it.
  if (!settings.update_manifest_url.empty()) config.updater_endpoint = settings.update_manifest_url;
  config.updater_pubkey = update_public_key_text(settings);
#ifdef KX_DEVELOPMENT_BUILD
  config.development = true;
  config.devtools = true;
#endif
  // An empty setting leaves the default address from AppConfig in place.
  if (!settings.dev_server_url.empty()) config.dev_server_url = settings.dev_server_url;
#ifdef KX_TEST_KEYS
  // Test and demo builds: the pictures the stand-ins serve on loopback.
  config.csp = csp_with_picture_origins(kContentSecurityPolicy, settings.test_picture_origins);
#endif
  config.assets = embedded_assets();
  config.icon_rgba = draw_icon();
  return config;
}

const std::set<std::string, std::less<>>& allowed_plugin_commands() {
  // Built on the first call and shared from then on; the language makes this initialisation safe
  // between threads, and the returned reference stays valid until the program exits.
  static const std::set<std::string, std::less<>> allowed = [] {
    std::set<std::string, std::less<>> names;
    auto add = [&](std::string_view plugin, std::initializer_list<std::string_view> commands) {
      for (std::string_view command : commands) {
        // Gives names such as "plugin:event|emit", the exact text Bridge::handle looks up. Being
        // listed only permits a command: one that has no body provided is still answered with "not
        // found".
        names.insert("plugin:" + std::string(plugin) + "|" + std::string(command));
      }
    };
    add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                "supports_multiple_windows", "framework_version", "version"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    add("resources", {"close"});
    add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add("window",
        {"available_monitors", "current_monitor", "inner_position", "inner_size", "is_decorated", "is_focused",
         "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
         "is_visible", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"});
    add("opener", {"open_url", "reveal_item_in_dir"});
    add("process", {"restart"});
    add("updater", {"check", "download", "install", "download_and_install"});
    return names;
  }();
  return allowed;
}

bool opener_scope_allows(std::string_view url) {
  // Text that does not parse as a URL is refused, and so is every scheme outside the four below,
  // for example "file".
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace kx
