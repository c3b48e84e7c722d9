// The interface's command catalogue (web/state/records.ts, `Commands`)
// against what this program registers: the application's commands, the
// shell's desktop commands and the plug-in commands the window allows. A
// command renamed or dropped on either side fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "lib/app_context.h"
#include "lib/router.h"
#include "lib/startup.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/desktop_commands.h"
#include "shell/plugins.h"
#include "shell/recording_opener.h"
#include "shell/updater.h"
#include "support/runtime.h"

namespace kx {
namespace {

using Names = std::set<std::string>;

// The names of the catalogue: one entry per line, `name: Command<` or
// `"plugin:...": Command<`, inside `export interface Commands { ... }`.
Names catalogue_names(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  const std::regex entry(R"re(^  (?:"([^"]+)"|([A-Za-z0-9_]+)): Command<)re");
  Names names;
  bool inside = false;
  for (std::string line; std::getline(file, line);) {
    if (!inside) {
      inside = line == "export interface Commands {";
      continue;
    }
    if (line == "}") break;
    std::smatch match;
    if (!std::regex_search(line, match, entry)) continue;
    const std::string name = match[1].matched ? match[1].str() : match[2].str();
    EXPECT_TRUE(names.insert(name).second) << name << " is declared twice";
  }
  EXPECT_TRUE(inside) << "no `export interface Commands {` in " << path;
  return names;
}

// The commands this program answers, wired as the shell's entry wires them.
struct Registered {
  Names commands;  // the router's
  Names plugins;   // provided plug-in commands the window's table allows
};

Registered registered_commands() {
  Runtime runtime(1, 1);
  AppContext context;
  context.runtime = &runtime;
  Router router(context);
  register_all_commands(router, context);
  testing::RecordingOpener opener;
  register_desktop_commands(router, opener);
  Bridge bridge(router, "key");
  AppConfig config;
  provide_shell_plugins(bridge, opener, config, PluginHooks{});
  Updater updater(UpdaterSettings{});
  provide_updater_plugins(bridge, updater, runtime);

  Registered registered;
  for (const std::string& name : router.names()) registered.commands.insert(name);
  for (const std::string& name : bridge.plugin_names())
    if (allowed_plugin_commands().contains(name)) registered.plugins.insert(name);
  return registered;
}

// The application's commands the interface does not send (other callers:
// the registration's checks of the account server, the maintenance and the
// error-reporting self-test).
const Names kNotSentByTheInterface = {
    "purge_orders_before", "server_resend_email", "server_resend_phone", "server_verification_status",
    "server_verify_email", "server_verify_phone", "trigger_test_error",
};

TEST(CommandCatalogue, MatchesTheRegisteredCommands) {
  const Names catalogue = catalogue_names(KX_SOURCE_DIR "/web/state/records.ts");
  ASSERT_FALSE(catalogue.empty());
  const Registered registered = registered_commands();

  Names unknown;  // in the catalogue, answered by nothing
  for (const std::string& name : catalogue)
    if (!registered.commands.contains(name) && !registered.plugins.contains(name)) unknown.insert(name);
  Names undeclared;  // registered, neither in the catalogue nor known as not sent
  for (const std::string& name : registered.commands)
    if (!catalogue.contains(name) && !kNotSentByTheInterface.contains(name)) undeclared.insert(name);
  Names declared_after_all;  // listed as not sent, yet in the catalogue or gone
  for (const std::string& name : kNotSentByTheInterface)
    if (catalogue.contains(name) || !registered.commands.contains(name)) declared_after_all.insert(name);

  EXPECT_EQ(unknown, Names{});
  EXPECT_EQ(undeclared, Names{});
  EXPECT_EQ(declared_after_all, Names{});
}

}  // namespace
}  // namespace kx
