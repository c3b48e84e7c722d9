// shell/plugins.cpp
#include "shell/plugins.h"

#include <glib.h>

#include <climits>
#include <cstdlib>

#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/desktop_opener.h"
#include "shell/updater.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

// Connects named plug-in commands to the desktop by registering one handler for each on the
// bridge. A handler takes its text argument from the JSON payload, does its work, and answers with
// JSON text on success or a plain message on failure. Handlers with no result to give answer the
// JSON literal null. The opener and the configuration are captured by reference, so they must live
// as long as the handlers, while each restart handler keeps its own copy of the hooks.
const nlohmann::json* text_member(const CommandPayload& payload, const char* key) {
  // A payload can also be raw bytes; get_if then gives null, and the caller reports the argument
  // as missing. The returned pointer points into the payload, so it is valid only as long as that
  // is.
  const auto* object = std::get_if<nlohmann::json>(&payload);
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return (found != object->end() && found->is_string()) ? &*found : nullptr;
}

// Replies carry JSON text, so a plain string has to be quoted and escaped: 1.2 goes out as "1.2",
// quotes included.
CommandReply text_reply(std::string_view text) { return CommandReply::success(nlohmann::json(text).dump()); }

}  // namespace

void provide_shell_plugins(Bridge& bridge, DesktopOpener& opener, const AppConfig& config, PluginHooks hooks) {
  // Opener: links within its scope go to the desktop's handler.
  bridge.provide_plugin("plugin:opener|open_url", [&opener](const CommandPayload& payload) {
    const nlohmann::json* url = text_member(payload, "url");
    if (!url) return CommandReply::failure("invalid args `url` for command `open_url`: missing required key url");
    const std::string text = url->get<std::string>();
    auto parsed = parse_url(text);
    // The scope is checked on the parsed form, and that same form is opened below, so both steps
    // see one spelling of the address. The failure message quotes the text as it was given.
    if (!parsed || !opener_scope_allows(parsed->href())) {
      return CommandReply::failure("Not allowed to open url " + text);
    }
    auto opened = opener.open(parsed->href());
    return opened ? CommandReply::success("null") : CommandReply::failure(opened.error().message);
  });
  bridge.provide_plugin("plugin:opener|reveal_item_in_dir", [&opener](const CommandPayload& payload) {
    const nlohmann::json* path = text_member(payload, "path");
    if (!path)
      return CommandReply::failure("invalid args `path` for command `reveal_item_in_dir`: missing required key path");
    char resolved[PATH_MAX];
    // Resolves symbolic links and dot segments to an absolute path, and fails through errno when
    // the item does not exist.
    if (::realpath(path->get<std::string>().c_str(), resolved) == nullptr) {
      return CommandReply::failure(opener_failure_from_errno(errno).message);
    }
    auto revealed = opener.reveal(resolved);
    return revealed ? CommandReply::success("null") : CommandReply::failure(revealed.error().message);
  });

  // Process: restart starts a new instance, then ends this one.
  bridge.provide_plugin("plugin:process|restart", [hooks](const CommandPayload&) {
    if (!hooks.quit) return CommandReply::failure("restart is not available here");
    std::vector<gchar*> argv;
    // After an installed update, the new version's program (the launcher
    // link's target); otherwise this very program.
    const auto updated = installed_update_program();
    std::string self = updated ? updated->string() : "/proc/self/exe";
    argv.push_back(self.data());
    // Starts at 1 because self already fills the program's place: arguments {"app", "--x"} give
    // {self, "--x", null}. The pointers borrow from self and hooks, which both outlast the spawn
    // call.
    for (std::size_t i = 1; i < hooks.arguments.size(); ++i)
      argv.push_back(const_cast<gchar*>(hooks.arguments[i].c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      return CommandReply::failure(message);
    }
    // Quits only once the spawn has succeeded, so a failed restart leaves this instance running.
    hooks.quit();
    return CommandReply::success("null");
  });

  // Resources: this shell hands out no plug-in resources, so closing one is
  // always done.
  bridge.provide_plugin("plugin:resources|close", [](const CommandPayload&) { return CommandReply::success("null"); });

  // Application queries.
  bridge.provide_plugin("plugin:app|name",
                        [&config](const CommandPayload&) { return text_reply(config.product_name); });
  bridge.provide_plugin("plugin:app|version", [&config](const CommandPayload&) { return text_reply(config.version); });
  bridge.provide_plugin("plugin:app|identifier",
                        [&config](const CommandPayload&) { return text_reply(config.identifier); });
}

}  // namespace kx
